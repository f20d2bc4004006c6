/*
 * Puts a finished ChangeReport into plain lines, JSON members and an error sentence. ReportLines
 * chooses between plan and outcome by the planned flag, and ReportMembers leaves out the outcome's
 * members for a plan. All three forms judge failure through StepFailed and word errors through
 * StepErrorWords, so they cannot disagree about a step. Failed steps are passed around as pointers
 * into the report's own vector, which must stay alive and unchanged meanwhile.
 */
#include "step_report.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <unordered_set>

#include "platform_words.h"
#include "step_words.h"

namespace teskcli {

namespace {

// The error line names this many failed steps; the summary names them all.
constexpr std::size_t kFailuresNamed = 3;

std::string CountOf(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "4 steps on 2 services"; steps that name no service (the package tool, a
// start-up script) are counted as steps alone.
std::string StepsOnServices(const std::vector<Step> &steps) {
    // Counts distinct services, not mentions: four steps naming a, b, a and none give "4 steps on
    // 2 services".
    const std::size_t services = ServicesOf(steps).size();
    const std::string count = CountOf(steps.size(), "step", "steps");
    return services == 0 ? count : count + " on " + CountOf(services, "service", "services");
}

std::string FailureLine(const Step &step, std::string_view root) {
    const std::string service = StepService(step);
    return StepWords(step, root) + " failed" + (service.empty() ? "" : " for service " + service) +
           ": " + StepErrorWords(step);
}

Json StepJson(const Step &step, std::string_view root) {
    const std::string service = StepService(step);
    Json json = Json::Object()
                    .Set("step", StepWords(step, root))
                    .Set("call", RuleOf(step.call).symbol)
                    .Set("arguments", Json(step.arguments))
                    .Set("service", service.empty() ? Json() : Json(service));
    // A step that was only planned has no outcome. Its result still holds the default 0, which
    // would read as a success, so the members about the outcome are left out.
    if (!step.forwarded) {
        return json;
    }
    json.Set("result", step.result).Set("failed", StepFailed(step));
    if (StepFailed(step)) {
        json.Set("error",
                 Json::Object()
                     .Set("message", StepErrorWords(step))
                     .Set("code", step.error.code)
                     .Set("location", step.error.file + ":" + std::to_string(step.error.line)));
    }
    return json;
}

// Takes pointers so that the full list and the failed steps alone can share it without copying
// steps.
Json StepsJson(const std::vector<const Step *> &steps, std::string_view root) {
    Json::Array array;
    for (const Step *step : steps) {
        array.push_back(StepJson(*step, root));
    }
    return {std::move(array)};
}

std::vector<std::string> PlanLines(const ChangeReport &report) {
    std::vector<std::string> lines{report.command + " would take " + StepsOnServices(report.steps) +
                                   "; the plan assumes that every step succeeds:"};
    int number = 0;
    for (const Step &step : report.steps) {
        std::ostringstream line;
        // The width applies only to the number that follows it, so the full stops line up through
        // step 9999.
        line << std::setw(4) << ++number << ". " << StepWords(step, report.root);
        lines.push_back(line.str());
    }
    return lines;
}

std::vector<std::string> OutcomeLines(const ChangeReport &report) {
    // Must be tested before the empty list: when the calls were not followed, having no steps does
    // not show that nothing changed.
    if (!report.stepsFollowed) {
        return {report.command +
                " done; its steps could not be followed (this build of the "
                "tool does not see the library's platform calls)"};
    }
    if (report.steps.empty()) {
        return {report.command + " changed nothing: the library took no step"};
    }
    const std::vector<const Step *> failed = FailedSteps(report.steps);
    std::vector<std::string> lines{
        report.command + " took " + StepsOnServices(report.steps) +
        (failed.empty() ? ", all succeeded" : ", " + std::to_string(failed.size()) + " failed:")};
    for (const Step *step : failed) {
        lines.push_back("  " + FailureLine(*step, report.root));
    }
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

// The pointers refer to elements of `steps`, in their order. They dangle if the vector is
// destroyed or reallocated, so don't pass a temporary and keep the result.
std::vector<const Step *> FailedSteps(const std::vector<Step> &steps) {
    std::vector<const Step *> failed;
    for (const Step &step : steps) {
        if (StepFailed(step)) {
            failed.push_back(&step);
        }
    }
    return failed;
}

std::string StepErrorWords(const Step &step) {
    // With no error code, the returned number is the only evidence left, so it is shown instead.
    // Meant for failed steps only: any other step with code 0 would get the same words.
    if (step.error.code == 0) {
        return "the platform recorded no error; it returned " + std::to_string(step.result);
    }
    return ErrorWords(step.error.code);
}

std::vector<std::string> ServicesOf(const std::vector<Step> &steps) {
    std::vector<std::string> services;
    std::unordered_set<std::string> seen;
    for (const Step &step : steps) {
        std::string service = StepService(step);
        // insert().second is true only the first time a name is seen, so b, a, b gives b, a. The
        // set keeps its own copy, which is why the string can be moved afterwards.
        if (!service.empty() && seen.insert(service).second) {
            services.push_back(std::move(service));
        }
    }
    return services;
}

std::vector<std::string> ReportLines(const ChangeReport &report) {
    return report.planned ? PlanLines(report) : OutcomeLines(report);
}

Json::Members ReportMembers(const ChangeReport &report) {
    std::vector<const Step *> all;
    for (const Step &step : report.steps) {
        all.push_back(&step);
    }
    Json::Members members{{"dry_run", report.planned},
                          {"steps_followed", report.stepsFollowed},
                          {"steps", StepsJson(all, report.root)}};
    // In a dry run these two members are absent, not empty, so a reader can tell "not run" from
    // "nothing failed". After a real run a failed step appears under both "steps" and "failed".
    if (!report.planned) {
        members.emplace_back("failed", StepsJson(FailedSteps(report.steps), report.root));
        members.emplace_back("stopped", Json(report.stopped));
    }
    return members;
}

// Expects at least one failed step; with none it would still say that 0 steps failed.
std::string FailedStepsMessage(const ChangeReport &report) {
    const std::vector<const Step *> failed = FailedSteps(report.steps);
    std::string message = report.command + ": the library reported success, but " +
                          CountOf(failed.size(), "step", "steps") + " of " +
                          std::to_string(report.steps.size()) + " failed";
    // Never more than failed.size(), which keeps the index in range and the subtraction below from
    // wrapping. With five failures, three are named and the sentence adds "and 2 more".
    const std::size_t named = std::min(failed.size(), kFailuresNamed);
    for (std::size_t i = 0; i < named; ++i) {
        message += (i == 0 ? ": " : "; ") + FailureLine(*failed[i], report.root);
    }
    if (named < failed.size()) {
        message += "; and " + std::to_string(failed.size() - named) + " more (see the summary)";
    }
    return message + ". Correct what is named and run the command again.";
}

}  // namespace teskcli
