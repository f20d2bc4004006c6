#include "run/command_finish.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform_list.h"
#include "platform/registry.h"
#include "platform/service_record.h"
#include "run/failure_messages.h"
#include "steps/fixed_paths.h"

namespace teskcli {

namespace {

bool Succeeded(SuccessRule rule, const std::optional<int> &code) {
    switch (rule) {
    case SuccessRule::Zero:
        return code && *code == 0;
    case SuccessRule::NonNegative:
        return code && *code >= 0;
    case SuccessRule::Answer:
    case SuccessRule::Own:
        return true;
    }
    return false;
}

int StatusOf(const Problem &problem) {
    switch (problem.kind) {
    case ProblemKind::Usage:
        return kExitUsage;
    case ProblemKind::Registry:
    case ProblemKind::Unreadable:
        return kExitUnreadable;
    case ProblemKind::Steps:
        return kExitPartlyDone;
    case ProblemKind::LockHeld:
        return kExitLockHeld;
    case ProblemKind::Interrupted:
        return kExitInterrupted;
    default:
        return kExitRefused;
    }
}

// The services the library left out because their state cannot be read are
// named; a command that changed the rest is partly done, a question about
// them cannot be answered. Only the services that the library's own reads
// did not prove readable are read again. One that the library read fine and
// that turned unreadable since is not named: the library did not leave it
// out, and the warning says that it did.
void NameUnreadable(const ParsedCommand &parsed, const WalkReads &walk, Report &report) {
    const Registry &registry = parsed.given.Services();
    const std::vector<std::string> unreadable = UnreadableServices(walk.Unproven(registry.Names()));
    const std::string &path = parsed.command->path;
    for (const std::string &name : unreadable) {
        std::string message = "the platform cannot read the state of " + name;
        message += ", so " + path + " left it out";
        report.warnings.push_back({"unreadable-service", std::move(message)});
    }
    const bool changing = parsed.command->changes;
    if (unreadable.empty() || report.problem || (changing && parsed.given.Flag(kDryRun))) {
        return;
    }
    report.problem = Problem{ProblemKind::Unreadable,
                             path + ": the platform cannot read the state of " +
                                 std::to_string(unreadable.size()) +
                                 " service(s) (named in the warnings), so the library left them "
                                 "out. Run 'teskservice check' for the findings and mend their "
                                 "files."};
    report.status = changing ? kExitPartlyDone : kExitUnreadable;
}

bool AnyForwarded(const std::vector<Step> &steps) {
    return std::any_of(steps.begin(), steps.end(), [](const Step &step) { return step.forwarded; });
}

// A changing command's plan or outcome, in the result or the plain lines;
// a step that failed under a library that succeeded makes the run partly
// done.
void AddChange(const ChangeReport &change, bool succeeded, bool json, bool detailed,
               Report &report) {
    if (std::optional<std::string> fixed = FixedPathsNotInEffect(change)) {
        report.warnings.push_back({kFixedPathsNotInEffect, std::move(*fixed)});
    }
    if (json) {
        for (const auto &[key, value] : ReportMembers(change)) {
            report.result.Set(key, value);
        }
    } else if (succeeded || !change.steps.empty()) {
        const std::vector<std::string> lines = ReportLines(change);
        report.lines.insert(report.lines.end(), lines.begin(), lines.end());
    }
    if (succeeded && !FailedSteps(change.steps).empty()) {
        report.problem = Problem{ProblemKind::Steps, FailedStepsMessage(change)};
        report.status = kExitPartlyDone;
    }
    if (succeeded && change.planned && detailed && AnyChange(change.steps)) {
        report.status = kExitChangesPending;
    }
}

// A question answered no exits 1; a walk of the registry names what it
// could not read.
void FinishSucceeded(const ParsedCommand &parsed, const Outcome &outcome, const WalkReads &walk,
                     Report &report) {
    if (outcome.answer == false && !report.problem) {
        report.status = kExitRefused;
    }
    if (NamesUnreadable(parsed)) {
        NameUnreadable(parsed, walk, report);
    }
}

void FinishFailed(const Command &command, const Outcome &outcome, int platformError,
                  const std::optional<ChangeReport> &change, Report &report) {
    report.problem = outcome.problem
                         ? *outcome.problem
                         : Problem{ProblemKind::Library,
                                   LibraryFailureMessage(command, outcome.code, platformError)};
    if (platformError != 0 && report.problem->kind != ProblemKind::Findings) {
        report.platformError = platformError;
        report.location = PlatformErrorLocation();
    }
    report.status = StatusOf(*report.problem);
    // The library failed, but only after some of its steps reached the
    // platform: that is partly done, not refused.
    if (report.status == kExitRefused && change && AnyForwarded(change->steps)) {
        report.status = kExitPartlyDone;
    }
}

}  // namespace

bool NamesUnreadable(const ParsedCommand &parsed) {
    // list without types shows every service, unreadable ones marked.
    return parsed.command->walksRegistry &&
           !(parsed.command->path == "list" && !parsed.given.Given("TYPES"));
}

void FinishReport(const ParsedCommand &parsed, Outcome outcome, int platformError,
                  std::optional<ChangeReport> change, const WalkReads &walk, bool json,
                  bool verbose, Report &report) {
    const Command &command = *parsed.command;
    report.result = Json::Object()
                        .Set("code", outcome.code ? Json(*outcome.code) : Json())
                        .Set("changed", false);
    // Moved, not copied: a listing's table is the largest thing the tool holds.
    for (auto &[key, value] : *outcome.fields.AsObject()) {
        report.result.Set(key, std::move(value));
    }
    report.warnings.insert(report.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    const bool succeeded = !outcome.problem && Succeeded(command.success, outcome.code);
    if (succeeded || command.printOnFailure) {
        report.lines = std::move(outcome.lines);
        report.raw = std::move(outcome.raw);
    }
    // A real run's change, or a question's answer, is told by the exit status
    // too; any other command's output is its whole result.
    report.statusTellsResult = (change && !change->planned) || outcome.answer.has_value();
    if (change) {
        change->verbose = verbose;
        AddChange(*change, succeeded, json, parsed.given.Flag(kDetailedExitCode), report);
    }
    if (change && change->interrupted) {
        report.problem = Problem{ProblemKind::Interrupted, InterruptedMessage(*change)};
        report.status = kExitInterrupted;
        return;
    }
    if (succeeded) {
        FinishSucceeded(parsed, outcome, walk, report);
    } else {
        FinishFailed(command, outcome, platformError, change, report);
    }
}

}  // namespace teskcli
