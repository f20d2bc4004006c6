#include "step_report.h"

#include <algorithm>
#include <iomanip>
#include <sstream>
#include <unordered_set>

#include "platform_list.h"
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
    const std::size_t services = ServicesOf(steps).size();
    const std::string count = CountOf(steps.size(), "step", "steps");
    return services == 0 ? count : count + " on " + CountOf(services, "service", "services");
}

// With `verbose`, the platform's code and where it was raised follow the words.
std::string FailureLine(const Step &step, std::string_view root, bool verbose) {
    const std::string service = StepService(step);
    std::string line = StepWords(step, root) + " failed" +
                       (service.empty() ? "" : " for service " + service) + ": " +
                       StepErrorWords(step, root);
    if (verbose && step.error.code != 0) {
        line += " [platform error " + HexCode(step.error.code) + " at " + step.error.file + ":" +
                std::to_string(step.error.line) + "]";
    }
    return line;
}

// The hook that a control step of a service runs, by the platform's action codes.
struct ControlHook {
    StepCall call;
    int action;
    const char *word;
};
constexpr ControlHook kControlHooks[] = {
    {StepCall::kPause, 5, "pause"},   {StepCall::kPauseByReason, 5, "pause"},
    {StepCall::kResume, 6, "resume"}, {StepCall::kResumeByReason, 6, "resume"},
    {StepCall::kStop, 4, "stop"},
};

struct Program {
    std::string words;  // "the pause hook 'hooks/x'"
    std::optional<std::string> state;
};

// The programs a step runs: its hook, its package tool or start-up script,
// its init jobs, or the hook of the service it controls.
std::vector<Program> ProgramsOf(const Step &step, std::string_view root) {
    const std::string first = step.arguments.empty() ? kNullArgument : step.arguments[0];
    std::vector<Program> programs;
    if (step.call == StepCall::kRunHook) {
        programs.push_back({"the hook '" + BelowRoot(first, root) + "'", HookState(first)});
    } else if (step.call == StepCall::kExec) {
        programs.push_back({"the program '" + first + "'", HookState(first)});
    } else if (step.call == StepCall::kInitJobRestart || step.call == StepCall::kInitJobReload) {
        for (const std::string &job : step.list) {
            programs.push_back({"the init job '" + job + "'", InitJobState(job)});
        }
    }
    for (const ControlHook &control : kControlHooks) {
        const std::string hook =
            control.call == step.call ? ActionHook(first, control.action) : std::string();
        if (!hook.empty()) {
            programs.push_back(
                {std::string("the ") + control.word + " hook '" + BelowRoot(hook, root) + "'",
                 HookState(hook)});
        }
    }
    return programs;
}

// Which program of a failed step is at fault and why, as check says it:
// "the pause hook 'hooks/x' is not executable"; a program that can run is
// named after the platform's words.
std::string ProgramWords(const Step &step, std::string_view root,
                         const std::string &platformWords) {
    const std::vector<Program> programs = ProgramsOf(step, root);
    for (const Program &program : programs) {
        if (program.state && *program.state != "runnable") {
            return program.words + " is " + *program.state;
        }
    }
    return programs.size() == 1 ? platformWords + "; the step ran " + programs.front().words
                                : platformWords;
}

Json StepJson(const Step &step, std::string_view root) {
    const std::string service = StepService(step);
    Json json = Json::Object()
                    .Set("step", StepWords(step, root))
                    .Set("call", RuleOf(step.call).symbol)
                    .Set("arguments", Json(step.arguments))
                    .Set("service", service.empty() ? Json() : Json(service));
    if (!step.forwarded) {
        return json;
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

Json StepsJson(const std::vector<const Step *> &steps, std::string_view root) {
    Json::Array array;
    for (const Step *step : steps) {
        array.push_back(StepJson(*step, root));
    }
    return {std::move(array)};
}

std::vector<std::string> PlanLines(const ChangeReport &report) {
    if (report.steps.empty()) {
        return {report.command + " would take no step: it would change nothing."};
    }
    std::vector<std::string> lines{report.command + " would take " + StepsOnServices(report.steps) +
                                   "; the plan assumes that every step succeeds:"};
    // The numbers right-aligned to the widest, and never narrower than four.
    const int width =
        std::max<int>(4, static_cast<int>(std::to_string(report.steps.size()).size()));
    int number = 0;
    for (const Step &step : report.steps) {
        std::ostringstream line;
        line << std::setw(width) << ++number << ". " << StepWords(step, report.root);
        lines.push_back(line.str());
    }
    return lines;
}

std::vector<std::string> OutcomeLines(const ChangeReport &report) {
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
        lines.push_back("  " + FailureLine(*step, report.root, report.verbose));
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

std::vector<const Step *> FailedSteps(const std::vector<Step> &steps) {
    std::vector<const Step *> failed;
    for (const Step &step : steps) {
        if (StepFailed(step)) {
            failed.push_back(&step);
        }
    }
    return failed;
}

std::string StepErrorWords(const Step &step, std::string_view root) {
    if (step.error.code == 0) {
        return ProgramWords(
            step, root,
            "the platform recorded no error; it returned " + std::to_string(step.result));
    }
    return ProgramWords(step, root, ErrorWords(step.error.code));
}

std::vector<std::string> ServicesOf(const std::vector<Step> &steps) {
    std::vector<std::string> services;
    std::unordered_set<std::string> seen;
    for (const Step &step : steps) {
        std::string service = StepService(step);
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
    if (!report.planned) {
        members.emplace_back("failed", StepsJson(FailedSteps(report.steps), report.root));
        members.emplace_back("stopped", Json(report.stopped));
    }
    return members;
}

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
