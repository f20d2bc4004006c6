// The end of a command that ran: its report made from what the call gave
// (the library's result, the command's own problem, the steps of a changing
// command) and its exit status.
#pragma once

#include <memory>
#include <optional>

#include "platform/service_record.h"
#include "run/command_line.h"
#include "run/report_print.h"
#include "steps/step_report.h"

namespace teskcli {

// The search for the services whose state the platform cannot read, which
// the report of `parsed` names: started before the call, so that a dry
// run's costs it no time (UnreadableSearch). Null for a command whose
// report names none.
std::unique_ptr<UnreadableSearch> StartUnreadableSearch(const ParsedCommand &parsed);

// Makes `report` for the command of `parsed`, whose call gave `outcome`
// with the platform's recorded error `platformError` (0 when none) and, for
// a changing command, `change`; `search` is what StartUnreadableSearch
// started for it.
void FinishReport(const ParsedCommand &parsed, Outcome outcome, int platformError,
                  std::optional<ChangeReport> change, bool json, bool verbose,
                  UnreadableSearch *search, Report &report);

}  // namespace teskcli
