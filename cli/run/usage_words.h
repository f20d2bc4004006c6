// A command line the parser refused, in the tool's own words: an unknown
// command or option with the nearest known ones, a missing argument by
// name, a value's fault after the argument it belongs to.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace teskcli {

// The words of the command line that name a command or group ("volume").
std::string GivenPath(const CLI::App &app);

// One sentence, ending in '.' or '?'.
std::string UsageWords(const CLI::ParseError &error, const CLI::App &app, int argc, char **argv);

}  // namespace teskcli
