// The known names nearest to a mistyped one, and the question that offers
// them, for every kind of name the tool checks (services, shares, volumes,
// setting groups, reasons, subcommands).
#pragma once

#include <string>
#include <vector>

namespace teskcli {

// Up to `count` of `known` closest to `name` in edit distance, nearest first
// (ties by name); none when nothing is close enough to be a slip. A known
// name that `name` begins is close.
std::vector<std::string> NearestNames(const std::string &name,
                                      const std::vector<std::string> &known, std::size_t count = 3);

// "; did you mean 'a', 'b' or 'c'?", or "" for no names.
std::string DidYouMean(const std::vector<std::string> &names);

}  // namespace teskcli
