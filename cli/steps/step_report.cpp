/*
 * Turns a ChangeReport into text lines, JSON members and an error message. ReportLines chooses
 * between PlanLines, which lists each step with its mark, and OutcomeLines, which gives totals,
 * failures, unchanged steps and the end state in that order. Both forms rest on the same per-step
 * tests (StepFailed, `changed`, the rule of the call), so text and JSON agree on what counts as
 * failed or unchanged. Nothing here alters the report; the lists of step pointers refer into its
 * `steps`, which must outlive them.
 */
#include "steps/step_report.h"

#include <algorithm>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "steps/fixed_paths.h"
#include "steps/step_failure.h"
#include "steps/step_services.h"
#include "steps/step_words.h"

namespace teskcli {

namespace {

// The error line names this many failed steps; the summary names them all.
constexpr std::size_t kFailuresNamed = 3;
// The summary names this many steps that changed nothing; the JSON all.
constexpr std::size_t kUnchangedNamed = 10;

std::string CountOf(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "4 steps on 2 services"; steps that name no service (the package tool, a
// start-up script) are counted as steps alone.
std::string StepsOnServices(const std::vector<Step> &steps, const StepServices &services) {
    const std::string count = CountOf(steps.size(), "step", "steps");
    return services.Count() == 0
               ? count
               : count + " on " + CountOf(services.Count(), "service", "services");
}

// What a service's steps did, the worst of them counting: failed over
// changed over unchanged.
enum class ServiceMark : unsigned char { kNotCounted, kUnchanged, kChanged, kFailed };

ServiceCounts CountServices(const std::vector<Step> &steps, const StepServices &services) {
    // One slot per service, at the index that StepServices gives it, so a service with several
    // steps is counted once.
    std::vector<ServiceMark> worst(services.Count(), ServiceMark::kNotCounted);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        // Steps without a service, and calls whose rule says they change nothing, are passed over.
        // A service with no other steps stays kNotCounted and adds to none of the three counts.
        if (services.Of(i) == StepServices::kNone ||
            RuleOf(step.call).change == ChangeRule::kNothing) {
            continue;
        }
        // Failure is tested first, because a failed step can also be marked as changed.
        const ServiceMark mark = StepFailed(step) ? ServiceMark::kFailed
                                 : step.changed   ? ServiceMark::kChanged
                                                  : ServiceMark::kUnchanged;
        ServiceMark &held = worst[services.Of(i)];
        // max relies on the order of the enumerators, from kNotCounted up to kFailed. Steps that
        // were unchanged, failed and changed leave kFailed, so the service counts as 1 failed and
        // 0 changed.
        held = std::max(held, mark);
    }
    ServiceCounts counts;
    for (const ServiceMark mark : worst) {
        counts.failed += mark == ServiceMark::kFailed ? 1 : 0;
        counts.changed += mark == ServiceMark::kChanged ? 1 : 0;
        counts.unchanged += mark == ServiceMark::kUnchanged ? 1 : 0;
    }
    return counts;
}

// With `verbose`, the platform's code and where it was raised follow the words.
std::string FailureLine(const Step &step, std::string_view root, bool verbose) {
    const std::string service = StepService(step);
    std::string line = StepWords(step, root) + " failed" +
                       (service.empty() ? "" : " for service " + service) + ": " +
                       StepErrorWords(step, root);
    // Code 0 means that the platform recorded no error, so there is no place to name;
    // StepErrorWords has already said so.
    if (verbose && step.error.code != 0) {
        line += " [platform error " + HexCode(step.error.code) + " at " + step.error.file + ":" +
                std::to_string(step.error.line) + "]";
    }
    return line;
}

Json StepJson(const Step &step, std::string_view root) {
    const std::string service = StepService(step);
    Json json = Json::Object()
                    .Set("step", StepWords(step, root))
                    .Set("kind", RuleOf(step.call).kind)
                    .Set("call", RuleOf(step.call).symbol)
                    .Set("arguments", Json(step.arguments))
                    .Set("service", service.empty() ? Json() : Json(service))
                    .Set("changed", step.changed)
                    .Set("outside_root", OutsideRoot(step, root));
    // A planned step and one not reached both end here, without "result", "failed" or "error": no
    // platform call was made that could give them. "will_fail" is null unless the plan's probe
    // foresaw a failure.
    if (!step.forwarded) {
        return json.Set("will_fail",
                        step.foreseenFailure.empty() ? Json() : Json(step.foreseenFailure));
    }
    json.Set("result", step.result).Set("failed", StepFailed(step));
    if (StepFailed(step)) {
        json.Set("error",
                 Json::Object()
                     .Set("message", StepErrorWords(step, root))
                     .Set("code", step.error.code)
                     .Set("location", step.error.file + ":" + std::to_string(step.error.line)));
    }
    return json;
}

// Takes pointers so that the full record and the picked-out failures go through the same code
// without copying steps.
Json StepsJson(const std::vector<const Step *> &steps, std::string_view root) {
    Json::Array array;
    for (const Step *step : steps) {
        array.push_back(StepJson(*step, root));
    }
    return {std::move(array)};
}

// A step that would have changed what the platform holds, and found it so
// already; a restart lock or a failed step is no such step.
bool FoundAlreadySo(const Step &step) {
    return RuleOf(step.call).change == ChangeRule::kState && !step.changed && !StepFailed(step);
}

std::size_t UnchangedSteps(const std::vector<Step> &steps) {
    return static_cast<std::size_t>(std::count_if(steps.begin(), steps.end(), FoundAlreadySo));
}

// The text follows straight on the step count, hence the leading blank: 3 unchanged of 5 steps
// give " (3 would change nothing)", 5 of 5 give " (none would change anything)".
std::string WouldNotChange(const std::vector<Step> &steps) {
    const std::size_t unchanged = UnchangedSteps(steps);
    if (unchanged == 0) {
        return "";
    }
    return unchanged == steps.size() ? " (none would change anything)"
                                     : " (" + std::to_string(unchanged) + " would change nothing)";
}

// "; 2 of 20 steps will fail: run hook hooks/a.sh: restart; ...", or "" when
// nothing says that a step will fail.
std::string WillFail(const ChangeReport &report) {
    std::string named;
    std::size_t failing = 0;
    for (const Step &step : report.steps) {
        if (!step.foreseenFailure.empty()) {
            // The counter is tested before it is raised, so the first step named follows ": " and
            // later ones "; ".
            named += std::string(failing++ == 0 ? ": " : "; ") + StepWords(step, report.root);
        }
    }
    if (failing == 0) {
        // Both endings close with a colon, because PlanLines puts the numbered steps right beneath
        // this line.
        return "; the plan assumes that every step succeeds:";
    }
    return "; " + std::to_string(failing) + " of " + std::to_string(report.steps.size()) +
           " steps will fail" + named + ". The plan assumes that the others succeed:";
}

constexpr const char *kOutsideRootMark = "outside the root";

// At most two marks share one pair of brackets, as in "  (outside the root; will fail: the hook
// 'hooks/x' is not executable)". A foreseen failure takes the place of "changes nothing", since a
// step that fails cannot be said to find things as wanted.
std::string PlanMark(const Step &step, std::string_view root) {
    std::string mark = OutsideRoot(step, root) ? kOutsideRootMark : "";
    auto add = [&mark](const std::string &text) { mark += (mark.empty() ? "" : "; ") + text; };
    if (!step.foreseenFailure.empty()) {
        add("will fail: " + step.foreseenFailure);
    } else if (FoundAlreadySo(step)) {
        add("changes nothing: " + UnchangedWords(step));
    }
    return mark.empty() ? "" : "  (" + mark + ")";
}

std::vector<std::string> PlanLines(const ChangeReport &report) {
    if (report.steps.empty()) {
        return {report.command + " would take no step: it would change nothing."};
    }
    std::vector<std::string> lines{report.command + " would take " +
                                   StepsOnServices(report.steps, StepServices(report.steps)) +
                                   WouldNotChange(report.steps) + WillFail(report)};
    // The numbers right-aligned to the widest, and never narrower than four;
    // built as plain strings, as a stream per line costs more than its words.
    const std::size_t width = std::max<std::size_t>(4, std::to_string(report.steps.size()).size());
    std::size_t number = 0;
    for (const Step &step : report.steps) {
        const std::string shown = std::to_string(++number);
        // With 20 steps the width is 4, so step 7 gets three blanks and step 12 two; 12345 steps
        // widen it to 5. The min keeps the unsigned subtraction from wrapping round to a huge
        // count.
        std::string line(width - std::min(width, shown.size()), ' ');
        line += shown;
        line += ". ";
        line += StepWords(step, report.root);
        line += PlanMark(step, report.root);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string CountsLine(const ServiceCounts &counts) {
    return "Services: " + std::to_string(counts.changed) + " changed, " +
           std::to_string(counts.unchanged) + " unchanged, " + std::to_string(counts.failed) +
           " failed.";
}

void AddUnchangedLines(const std::vector<Step> &steps, std::vector<std::string> &lines) {
    std::size_t named = 0;
    for (const Step &step : steps) {
        // The left test guards the increment, so `named` counts every unchanged step, including
        // those past the limit. With 13 of them, ten are listed and the closing line says "and 3
        // more".
        if (FoundAlreadySo(step) && named++ < kUnchangedNamed) {
            lines.push_back("  " + UnchangedWords(step));
        }
    }
    if (named > kUnchangedNamed) {
        lines.push_back("  and " + std::to_string(named - kUnchangedNamed) +
                        " more steps that changed nothing (--json lists every step)");
    }
}

std::string NamesLine(const char *lead, const std::vector<std::string> &names) {
    std::string line = lead;
    for (const std::string &name : names) {
        line += " " + name;
    }
    return line;
}

void AddEndStateLines(const ChangeReport &report, std::vector<std::string> &lines) {
    if (!report.notReached.empty()) {
        lines.push_back(NamesLine(report.interrupted
                                      ? "Not reached (the run was interrupted):"
                                      : "Not reached (the run stopped at the failure):",
                                  report.notReached));
    }
    // One line per set of reasons, in the order first met.
    std::vector<std::pair<std::string, std::vector<std::string>>> byReasons;
    // Services are grouped by their joined reasons: if a and c are held for "x" and b for "x, y",
    // the lines are "Still paused for x: a c" and "Still paused for x, y: b". A vector searched in
    // turn keeps the order first met, which a map would sort away.
    for (const StillPaused &held : report.stillPaused) {
        std::string reasons;
        for (const std::string &reason : held.reasons) {
            reasons += (reasons.empty() ? "" : ", ") + reason;
        }
        auto found = std::find_if(byReasons.begin(), byReasons.end(),
                                  [&reasons](const auto &entry) { return entry.first == reasons; });
        if (found == byReasons.end()) {
            // The insertion may move the vector's storage, so `found` is set again from the
            // iterator that insert returns.
            found = byReasons.insert(byReasons.end(), {reasons, {}});
        }
        found->second.push_back(held.service);
    }
    for (const auto &[reasons, services] : byReasons) {
        const std::string lead =
            "Still paused " +
            (reasons.empty() ? std::string("without a reason") : "for " + reasons) + ":";
        lines.push_back(NamesLine(lead.c_str(), services));
    }
    if (!report.stoppedHolding.empty()) {
        lines.push_back(NamesLine("Stopped, so not paused, though they hold the reason:",
                                  report.stoppedHolding));
    }
}

std::vector<std::string> OutcomeLines(const ChangeReport &report) {
    // Has to come before the test for an empty record: without the layer seeing the calls, no
    // steps are recorded, and the run would be reported as having changed nothing.
    if (!report.stepsFollowed) {
        return {report.command +
                " done; its steps could not be followed (this build of the "
                "tool does not see the library's platform calls)"};
    }
    if (report.steps.empty()) {
        return {report.command + " changed nothing: the library took no step"};
    }
    const std::vector<const Step *> failed = FailedSteps(report.steps);
    // A failure rules out "nothing changed" even where no step is marked as changed. It also means
    // that those words can only follow ", all succeeded", never the colon after the failed count.
    const bool nothingChanged = !AnyChange(report.steps) && failed.empty();
    const StepServices services(report.steps);
    std::vector<std::string> lines{
        report.command + " took " + StepsOnServices(report.steps, services) +
        (failed.empty() ? ", all succeeded" : ", " + std::to_string(failed.size()) + " failed:") +
        (nothingChanged ? "; nothing changed" : "")};
    // These lines belong directly under the first one, whose "failed:" introduces them.
    for (const Step *step : failed) {
        lines.push_back("  " + FailureLine(*step, report.root, report.verbose));
    }
    // The sum is 0 when no step names a service, or when the steps that do are all of the kind
    // CountServices passes over; a line of three zeros is then left out.
    if (const ServiceCounts counts = CountServices(report.steps, services);
        counts.changed + counts.unchanged + counts.failed > 0) {
        lines.push_back(CountsLine(counts));
    }
    if (UnchangedSteps(report.steps) > 0) {
        lines.emplace_back("Changed nothing:");
        AddUnchangedLines(report.steps, lines);
    }
    const std::vector<std::string> outside = OutsideRootLines(report);
    lines.insert(lines.end(), outside.begin(), outside.end());
    AddEndStateLines(report, lines);
    if (!report.stopped.empty()) {
        std::string line = "Stopped now:";
        for (const std::string &service : report.stopped) {
            line += " " + service;
        }
        lines.push_back(line + " (permitting a share does not start what was stopped)");
    }
    return lines;
}

}  // namespace

// The pointers refer into `steps`, in the order the steps were made. They hold only while that
// vector lives and is not added to, so do not pass a temporary.
std::vector<const Step *> FailedSteps(const std::vector<Step> &steps) {
    std::vector<const Step *> failed;
    for (const Step &step : steps) {
        if (StepFailed(step)) {
            failed.push_back(&step);
        }
    }
    return failed;
}

std::vector<std::string> ServicesOf(const std::vector<Step> &steps) {
    const StepServices services(steps);
    // The names are copied into strings of their own, because the StepServices they come from ends
    // with this function.
    return {services.Names().begin(), services.Names().end()};
}

ServiceCounts CountServices(const std::vector<Step> &steps) {
    return CountServices(steps, StepServices(steps));
}

// Reads the mark that the probe left in each step. In a plan it therefore tells whether a step
// would change something, in a run whether one did.
bool AnyChange(const std::vector<Step> &steps) {
    return std::any_of(steps.begin(), steps.end(), [](const Step &step) { return step.changed; });
}

std::vector<std::string> ReportLines(const ChangeReport &report) {
    return report.planned ? PlanLines(report) : OutcomeLines(report);
}

// The members up to "steps" are there for plan and outcome alike; those about the end state are
// added only for a run that was not planned. A failed step of a run appears twice, in "steps" and
// again in "failed".
Json::Members ReportMembers(const ChangeReport &report) {
    std::vector<const Step *> all;
    for (const Step &step : report.steps) {
        all.push_back(&step);
    }
    const ServiceCounts counts = CountServices(report.steps, StepServices(report.steps));
    // A run whose steps could not be followed may have changed anything.
    const bool changed = !report.stepsFollowed || AnyChange(report.steps);
    Json::Members members{{"dry_run", report.planned},
                          {"steps_followed", report.stepsFollowed},
                          {"changed", changed},
                          {"service_counts", Json::Object()
                                                 .Set("changed", counts.changed)
                                                 .Set("unchanged", counts.unchanged)
                                                 .Set("failed", counts.failed)},
                          {"steps", StepsJson(all, report.root)}};
    if (!report.planned) {
        // Begins as an empty array, so that "still_paused" is an array even when no service is
        // left paused.
        Json stillPaused = Json(Json::Array{});
        for (const StillPaused &held : report.stillPaused) {
            stillPaused.Push(
                Json::Object().Set("service", held.service).Set("reasons", Json(held.reasons)));
        }
        members.emplace_back("failed", StepsJson(FailedSteps(report.steps), report.root));
        members.emplace_back("stopped", Json(report.stopped));
        members.emplace_back("not_reached", Json(report.notReached));
        members.emplace_back("still_paused", stillPaused);
        members.emplace_back("stopped_holding_reason", Json(report.stoppedHolding));
    }
    return members;
}

// Call it only when FailedSteps would not be empty, as the sentence says that steps failed
// whatever their number. With 5 failures in 20 steps it reads "5 steps of 20 failed", names the
// first three and adds "and 2 more (see the summary)".
std::string FailedStepsMessage(const ChangeReport &report) {
    const std::vector<const Step *> failed = FailedSteps(report.steps);
    std::string message = report.command + ": the library reported success, but " +
                          CountOf(failed.size(), "step", "steps") + " of " +
                          std::to_string(report.steps.size()) + " failed";
    const std::size_t named = std::min(failed.size(), kFailuresNamed);
    for (std::size_t i = 0; i < named; ++i) {
        message += (i == 0 ? ": " : "; ") + FailureLine(*failed[i], report.root, report.verbose);
    }
    if (named < failed.size()) {
        message += "; and " + std::to_string(failed.size() - named) + " more (see the summary)";
    }
    return message + ". Correct what is named and run the command again.";
}

}  // namespace teskcli
