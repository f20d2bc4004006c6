// What the tool prints for one command line, in plain lines or as one JSON
// object, and its own words on standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "run/exit_statuses.h"
#include "run/global_options.h"

namespace teskcli {

// What the tool prints for one command line.
struct Report {
    std::string command;  // the table path, or what of it was given
    int status = kExitDone;
    Json result;  // null when no command ran
    std::optional<Problem> problem;
    std::optional<int> platformError;
    std::string location;
    std::vector<std::string> suggestions;
    std::vector<Warning> warnings;
    std::vector<std::string> lines;
    std::string raw;
    // Whether the exit status tells the result even when the output is lost.
    bool statusTellsResult = false;
};

// Prints the report in the form the options ask for; the result moves into
// the printed JSON rather than being copied (a whole registry's table).
void Print(Report &&report, const GlobalOptions &globals);

}  // namespace teskcli
