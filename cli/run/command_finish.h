// The end of a command that ran: its report made from what the call gave
// (the library's result, the command's own problem, the steps of a changing
// command) and its exit status.
#pragma once

#include <optional>

#include "run/command_line.h"
#include "run/report_print.h"
#include "steps/step_report.h"

namespace teskcli {

// Makes `report` for the command of `parsed`, whose call gave `outcome`
// with the platform's recorded error `platformError` (0 when none) and, for
// a changing command, `change`.
void FinishReport(const ParsedCommand &parsed, Outcome outcome, int platformError,
                  std::optional<ChangeReport> change, bool json, bool verbose, Report &report);

}  // namespace teskcli
