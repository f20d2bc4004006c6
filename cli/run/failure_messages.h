// The sentences of the failures that the runner words itself: a registry
// that cannot be read, a library call that failed, an interrupted run.
#pragma once

#include <optional>
#include <string>

#include "commands/command_table.h"
#include "steps/step_report.h"

namespace teskcli {

// The registry could not be read, with the platform's error `code`: names
// the root folder the platform looked in and how to choose another.
std::string UnreadableRegistryMessage(int code);

// The library failed the command's call, returning `code` (none without a
// call), with the platform's recorded error (0 when none).
std::string LibraryFailureMessage(const Command &command, const std::optional<int> &code,
                                  int platformError);

// How much of an interrupted changing run was made.
std::string InterruptedMessage(const ChangeReport &change);

}  // namespace teskcli
