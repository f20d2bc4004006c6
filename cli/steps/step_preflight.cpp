/*
 * Turns a step that has not been made into the words for why it would fail, or into an empty
 * string. ForeseenFailure picks, by the kind of call, the programs the step would run and asks the
 * platform for their state; ProgramFault then words a state other than "runnable".
 */
#include "steps/step_preflight.h"

#include <optional>
#include <vector>

#include "output/platform_words.h"
#include "platform/platform_list.h"

namespace teskcli {

namespace {

// The platform's action codes of the hooks that a control step runs.
constexpr int kStopHook = 4;
constexpr int kPauseHook = 5;
constexpr int kResumeHook = 6;

// An unknown state counts as no fault: only a state that the platform did report, and that is not
// "runnable", gives words, such as "the hook 'hooks/x' is not executable".
std::string ProgramFault(const char *what, const std::string &program,
                         const std::optional<std::string> &state) {
    if (!state || *state == "runnable") {
        return {};
    }
    return "the " + std::string(what) + " '" + program + "' is " + *state;
}

// A control step runs the service's own hook for its action, where it has one.
std::string OwnHookFault(const std::string &service, int action) {
    const std::string hook = ActionHook(service, action);
    if (hook.empty()) {
        return {};
    }
    // The hook's text can hold more than the program, and the state is asked for the program
    // alone.
    const std::string program = SplitHook(hook).program;
    return ProgramFault("hook", program, HookState(program));
}

// The first job at fault ends the search, so a step names one fault at most; an empty list gives
// none.
std::string InitJobsFault(const std::vector<std::string> &jobs) {
    for (const std::string &job : jobs) {
        if (std::string fault = ProgramFault("init job", job, InitJobState(job)); !fault.empty()) {
            return fault;
        }
    }
    return {};
}

}  // namespace

std::string ForeseenFailure(const Step &step) {
    const PlatformErrorKept kept;
    const std::string first = step.arguments.empty() ? std::string() : step.arguments.front();
    switch (step.call) {
    case StepCall::kPause:
    case StepCall::kPauseByReason:
        return OwnHookFault(first, kPauseHook);
    case StepCall::kResume:
        return OwnHookFault(first, kResumeHook);
    case StepCall::kStop:
        return OwnHookFault(first, kStopHook);
    case StepCall::kRunHook: {
        const std::string program = SplitHook(first).program;
        return ProgramFault("hook", program, HookState(program));
    }
    case StepCall::kInitJobRestart:
    case StepCall::kInitJobReload:
        return InitJobsFault(step.list);
    case StepCall::kExec:
        return ProgramFault(first == kPackageTool ? "package tool" : "program", first,
                            HookState(first));
    default:
        return {};
    }
}

}  // namespace teskcli
