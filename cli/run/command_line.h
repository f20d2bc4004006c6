// The parser of the tool's command line, set up from the command table: the
// tool's own options, one subcommand per table row (a row of two words
// under a group of commands) with the arguments of its row.
#pragma once

#include <CLI/CLI.hpp>

#include <vector>

#include "commands/command_table.h"
#include "run/global_options.h"

namespace teskcli {

// One row of the table as the parser knows it, with the values given to it.
struct ParsedCommand {
    const Command *command = nullptr;
    CLI::App *app = nullptr;
    Invocation given;
};

// The parser of the whole command line, its values going to `globals` and
// to one entry of `commands` per row of the table.
void SetUpParser(CLI::App &app, GlobalOptions &globals, std::vector<ParsedCommand> &commands);

// Whether --json stands before any "--": a command line the parser refused
// still answers in the form asked for.
bool WantsJson(int argc, char **argv);

}  // namespace teskcli
