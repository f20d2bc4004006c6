// The end of a command that ran: its report made from what the call gave
// (the library's result, the command's own problem, the steps of a changing
// command) and its exit status.
#pragma once

#include <optional>

#include "platform/walk_reads.h"
#include "run/command_line.h"
#include "run/report_print.h"
#include "steps/step_report.h"

namespace teskcli {

// Whether the finish names the services that the command's walk of the
// registry left out because their state cannot be read; the call of such a
// command is observed (WalkReads) over the registry's names.
bool NamesUnreadable(const ParsedCommand &parsed);

// Makes `report` for the command of `parsed`, whose call gave `outcome`
// with the platform's recorded error `platformError` (0 when none) and, for
// a changing command, `change`; `walk` holds what the call's reads showed.
void FinishReport(const ParsedCommand &parsed, Outcome outcome, int platformError,
                  std::optional<ChangeReport> change, const WalkReads &walk, bool json,
                  bool verbose, Report &report);

}  // namespace teskcli
