// The names of a command line checked against the registry and the
// platform before anything is done: services the registry must hold, the
// tool's own options given as values after "--", and the other names
// (shares, reasons, setting groups) that may be refused or leave nothing to
// do.
#pragma once

#include <optional>

#include "run/command_line.h"
#include "run/report_print.h"

namespace teskcli {

// Names of the Service arguments must be registered; MapName ones only draw
// a warning (put in `report`), as a package or a removed service may be
// meant. The refusal, with its suggestions in `report`.
std::optional<Problem> CheckServiceNames(const ParsedCommand &parsed, Report &report);

// Values that are options, and the names beyond services (not checked
// under --force); true when they were refused or leave nothing to do, with
// the report made.
bool RefusedOrNothingToDo(const ParsedCommand &parsed, bool json, Report &report);

}  // namespace teskcli
