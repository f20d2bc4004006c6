// Runs the command of a parsed command line: reads the registry, checks the
// names, makes the call (a changing command's through the step layer, under
// the tool's lock unless it is a dry run) and makes the report.
#pragma once

#include "run/command_line.h"
#include "run/global_options.h"
#include "run/report_print.h"

namespace teskcli {

void Run(ParsedCommand &parsed, const GlobalOptions &globals, Report &report);

}  // namespace teskcli
