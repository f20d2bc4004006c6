#include "steps/step_failure.h"

#include <optional>
#include <vector>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "steps/fixed_paths.h"
#include "steps/step_words.h"

namespace teskcli {

namespace {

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
        const std::string program = SplitHook(first).program;
        programs.push_back({"the hook '" + BelowRoot(program, root) + "'", HookState(program)});
    } else if (step.call == StepCall::kExec) {
        programs.push_back({"the program '" + first + "'", HookState(first)});
    } else if (step.call == StepCall::kInitJobRestart || step.call == StepCall::kInitJobReload) {
        for (const std::string &job : step.list) {
            programs.push_back({"the init job '" + job + "'", InitJobState(job)});
        }
    }
    for (const ControlHook &control : kControlHooks) {
        const std::string hook = control.call == step.call
                                     ? SplitHook(ActionHook(first, control.action)).program
                                     : std::string();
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

}  // namespace

std::string StepErrorWords(const Step &step, std::string_view root) {
    if (step.error.code == 0) {
        return ProgramWords(
            step, root,
            "the platform recorded no error; it returned " + std::to_string(step.result));
    }
    return ProgramWords(step, root, ErrorWords(step.error.code));
}

}  // namespace teskcli
