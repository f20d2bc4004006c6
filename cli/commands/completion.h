// Completion from the command table: the bash completion script asks the
// tool itself ("teskservice __complete WORD...") for the words that may
// follow the words typed so far, so that commands, options, type names,
// keywords and the root's service names come from one place.
#pragma once

#include <string>
#include <vector>

namespace teskcli {

inline constexpr const char *kCompleteWord = "__complete";

// The candidates for the word after `typed` (the words after the program
// name) on standard output, each ended by a NUL byte: a service name may hold
// any byte but that one.
int Complete(const std::vector<std::string> &typed);

}  // namespace teskcli
