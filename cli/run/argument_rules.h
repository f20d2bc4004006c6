// Each argument of a command added to the parser with its rule: the rule
// checks the value as the parser reads it and stores it, typed, in the
// command's Invocation, once.
#pragma once

#include <CLI/CLI.hpp>

#include "commands/command_table.h"

namespace teskcli {

// A path that is good once made absolute (--root, --output).
CLI::Validator AbsolutePathRule();

// Adds `argument` to `app`; its value goes to `given`.
void AddArgument(CLI::App &app, const Argument &argument, Invocation &given);

// A resource follows the rule of its category, known once both are parsed;
// throws CLI::ValidationError for one that breaks it.
void CheckResources(const Command &command, const Invocation &given);

}  // namespace teskcli
