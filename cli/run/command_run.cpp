/*
 * Takes one parsed command from the registry load to a finished report. Run attaches the registry
 * to the parsed arguments, lets the name checks refuse, has Call make the command's call and
 * passes what came of it to FinishReport. The early returns come with the report already filled
 * in, so the caller prints the same Report however the run ended. The platform's last error is
 * shared state, cleared before the load and again before the call.
 */
#include "run/command_run.h"

#include <optional>
#include <string>
#include <vector>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "run/command_finish.h"
#include "run/failure_messages.h"
#include "run/name_refusals.h"
#include "run/tool_lock.h"
#include "steps/step_run.h"

namespace teskcli {

namespace {

// The tool's lock for a real changing run; false, with the report made,
// when it is not taken.
bool TakeToolLock(ToolLock &lock, bool noWait, const Command &command, Report &report) {
    std::string failure;
    const ToolLock::Result taken = lock.Take(LockPath(RootFolder()), noWait, failure);
    if (taken == ToolLock::Result::kTaken) {
        return true;
    }
    const bool held = taken == ToolLock::Result::kHeldElsewhere;
    // A lock held elsewhere exits with 75 and an unusable one with 1, so a script can tell "try
    // again later" from "refused".
    report.problem = Problem{held ? ProblemKind::LockHeld : ProblemKind::Unavailable,
                             command.path + ": " + failure};
    report.status = held ? kExitLockHeld : kExitRefused;
    return false;
}

// The command's own run; a walk of the registry whose finish names what
// the library could not read observed in `walk`.
Outcome RunObserved(const ParsedCommand &parsed, WalkReads &walk) {
    if (!NamesUnreadable(parsed)) {
        return parsed.command->run(parsed.given);
    }
    // The callback fills this local by reference; the caller gets a default Outcome if Observe
    // does not call it.
    Outcome outcome;
    walk.Observe(parsed.given.Services().Names(),
                 [&] { outcome = parsed.command->run(parsed.given); });
    return outcome;
}

// The command's call; a changing command's through the step layer, whose
// report `change` receives. False when a dry run is refused.
bool Call(const ParsedCommand &parsed, const GlobalOptions &globals, Outcome &outcome,
          std::optional<ChangeReport> &change, WalkReads &walk, Report &report) {
    const Invocation &given = parsed.given;
    const Command &command = *parsed.command;
    // A command that changes nothing needs neither session nor lock, and `change` stays empty for
    // it.
    if (!command.changes) {
        outcome = RunObserved(parsed, walk);
        return true;
    }
    const bool dryRun = given.Flag(kDryRun);
    StepSession session(command.path, dryRun);
    // Asked before the lock is taken, so a refused session does not wait for another run first.
    if (std::optional<std::string> refusal = session.Refusal()) {
        report.problem = Problem{ProblemKind::Unavailable, *refusal};
        report.status = kExitRefused;
        return false;
    }
    // Held until Call returns, so it covers the steps and the session's report, but not
    // FinishReport.
    ToolLock lock;
    if (!dryRun && !TakeToolLock(lock, globals.noWait, command, report)) {
        return false;
    }
    session.Run([&] { outcome = RunObserved(parsed, walk); });
    change = session.Report(command.namesStopped);
    return true;
}

// The names given for the Service arguments, which the registry must hold.
std::vector<std::string> ServiceNamesGiven(const ParsedCommand &parsed) {
    std::vector<std::string> names;
    for (const Argument &argument : parsed.command->arguments) {
        if (argument.kind == ArgumentKind::Service) {
            const std::vector<std::string> &given = parsed.given.All(argument.name);
            names.insert(names.end(), given.begin(), given.end());
        }
    }
    return names;
}

}  // namespace

void Run(ParsedCommand &parsed, const GlobalOptions &globals, Report &report) {
    const Command &command = *parsed.command;
    ClearPlatformError();
    Registry registry;
    if (!registry.Load(ServiceNamesGiven(parsed))) {
        report.problem =
            Problem{ProblemKind::Registry,
                    command.path + ": " + UnreadableRegistryMessage(LastPlatformError())};
        report.platformError = LastPlatformError();
        report.location = PlatformErrorLocation();
        report.status = kExitUnreadable;
        return;
    }
    // CheckServiceNames reads the registry through parsed.given, so it must be attached first.
    parsed.given.UseRegistry(registry);
    parsed.given.UseJsonOutput(globals.json);
    if ((report.problem = CheckServiceNames(parsed, report))) {
        report.status = kExitRefused;
        return;
    }
    // --force skips only these checks: an unknown service was already refused above.
    if (!parsed.given.Flag(kForce) && RefusedOrNothingToDo(parsed, globals.json, report)) {
        return;
    }
    // Drops an error left by the name checks, which FinishReport would otherwise receive as the
    // call's own.
    ClearPlatformError();
    Outcome outcome;
    std::optional<ChangeReport> change;
    WalkReads walk;
    if (!Call(parsed, globals, outcome, change, walk, report)) {
        return;
    }
    FinishReport(parsed, std::move(outcome), LastPlatformError(), std::move(change), walk,
                 globals.json, globals.verbose, report);
}

}  // namespace teskcli
