#include "steps/step_change.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/service_record.h"
#include "steps/step_preflight.h"
#include "teskcore.h"

namespace teskcli {

namespace {

std::string_view ArgumentView(const Step &step, std::size_t index) {
    return index < step.arguments.size() ? std::string_view(step.arguments[index])
                                         : std::string_view();
}

std::string Argument(const Step &step, std::size_t index) {
    return std::string(ArgumentView(step, index));
}

bool IsMapKeyStep(const Step &step) {
    return step.call == StepCall::kKeySet || step.call == StepCall::kKeyRemove;
}

std::optional<std::string> TargetState(const Step &step) {
    if (IsMapKeyStep(step)) {
        return KeyValueState(Argument(step, 0), Argument(step, 1));
    }
    return ServiceStateDigest(Argument(step, 0));
}

// A service's state begins with its status code and a blank.
std::optional<int> StatusOfState(const std::optional<std::string> &state) {
    if (!state) {
        return std::nullopt;
    }
    int status = 0;
    const char *end = state->data() + state->size();
    const auto [past, error] = std::from_chars(state->data(), end, status);
    if (error != std::errc() || past == end || *past != ' ') {
        return std::nullopt;
    }
    return status;
}

// What the platform held for the target of the step in progress on this
// thread before it was forwarded; none when it cannot tell. Steps on one
// thread never overlap, so one is enough, and it is not kept in every step.
thread_local std::optional<std::string> tStateBefore;
// Where the platform cannot tell that state: whether the platform's read
// calls showed, before the step, anything for it to change (as in a plan).
thread_local bool tHadToChange = true;

// Every step is numbered as it begins, whatever its thread, so that a step
// can tell whether any other step came between it and the one before (a
// size_t: a 32-bit target has no 64-bit atomic without libatomic).
std::atomic<std::size_t> gStepsBegun{0};
thread_local std::size_t tStepNumber = 0;

// The target of this thread's last step and what the platform held for it
// once that step returned. When the next step is the very next one begun and
// has the same target, that is what the platform holds before it: only the
// library's read calls came between, and every call that changes something
// is a step. It saves a read per step for a service that takes several in a
// row (a recorded pause takes three). A writer outside the tool between the
// two steps would have its change counted as the second step's, which errs
// towards "changed"; only a second step that undid exactly what that writer
// did would be told unchanged, as it would be with a read of its own if the
// writer came between that read and the step.
struct LastTarget {
    std::size_t number = 0;
    bool mapKey = false;
    std::string first;   // the service, or the map file
    std::string second;  // the map key
    std::optional<std::string> state;

    bool Precedes(const Step &step) const {
        const bool nextStep = number != 0 && number + 1 == tStepNumber;
        const bool sameTarget = mapKey == IsMapKeyStep(step) && first == ArgumentView(step, 0) &&
                                (!mapKey || second == ArgumentView(step, 1));
        return state && nextStep && sameTarget;
    }

    void Take(const Step &step, std::optional<std::string> after) {
        number = tStepNumber;
        mapKey = IsMapKeyStep(step);
        first = ArgumentView(step, 0);
        second = mapKey ? ArgumentView(step, 1) : std::string_view();
        state = std::move(after);
    }
};
thread_local LastTarget tLastTarget;

bool Holds(const std::vector<std::string> &list, const std::string &entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// A pause takes a service that is neither paused nor stopped; a resume a
// paused one; a stop one that is not stopped.
bool PauseWouldChange(const std::optional<int> &status) {
    return !status || (*status != kStatusPaused && *status != kStatusStopped);
}

bool RunKeyWouldChange(const std::string &service, const std::string &value) {
    const std::optional<int> now = ReadRunKey(service);
    return !now || std::to_string(*now) != value;
}

bool MapKeyWouldChange(const Step &step) {
    const std::optional<std::string> now = KeyValueState(Argument(step, 0), Argument(step, 1));
    if (!now) {
        return true;
    }
    return step.call == StepCall::kKeySet ? *now != "=" + Argument(step, 2) : !now->empty();
}

// What the platform's read calls show now, against what the step asks for;
// true wherever that cannot be told.
bool WouldChange(const Step &step) {
    const PlatformErrorKept kept;
    const std::string service = Argument(step, 0);
    switch (step.call) {
    case StepCall::kPause:
        return PauseWouldChange(ReadStatus(service));
    case StepCall::kResume: {
        const std::optional<int> status = ReadStatus(service);
        return !status || *status == kStatusPaused;
    }
    case StepCall::kStop: {
        const std::optional<int> status = ReadStatus(service);
        return !status || *status != kStatusStopped;
    }
    case StepCall::kPauseByReason:
        return !Holds(ReadPauseReasons(service), Argument(step, 1)) ||
               PauseWouldChange(ReadStatus(service));
    case StepCall::kResumeByReason:
        return !ReadStatus(service) || Holds(ReadPauseReasons(service), Argument(step, 1));
    case StepCall::kListWrite: {
        const std::optional<std::vector<std::string>> now =
            ReadServiceList(service, std::stoi(Argument(step, 1)));
        return !now || *now != step.list;
    }
    case StepCall::kRunKeySet:
        return RunKeyWouldChange(service, Argument(step, 1));
    case StepCall::kKeySet:
    case StepCall::kKeyRemove:
        return MapKeyWouldChange(step);
    default:
        return true;
    }
}

void Before(Step &step, bool planning) {
    tStepNumber = ++gStepsBegun;
    const StepCallRule &rule = RuleOf(step.call);
    step.resultIsExitStatus = step.call == StepCall::kExec && ExecReturnsExitStatus();
    if (planning) {
        step.foreseenFailure = ForeseenFailure(step);
    }
    if (rule.change != ChangeRule::kState) {
        step.changed = rule.change == ChangeRule::kRan;
        return;
    }
    if (planning) {
        step.changed = WouldChange(step);
        return;
    }
    tStateBefore = tLastTarget.Precedes(step) ? tLastTarget.state : TargetState(step);
    tHadToChange = tStateBefore || WouldChange(step);
}

// What the target holds once the step returned: for a service, the state
// its call left where the platform vouches for it (its one write, no hook
// after it, no other call since), with no read; else read now. The two
// differ only for a writer outside the tool that came between the call's
// write and the read: its change is no longer counted as the step's, which
// is the honest attribution (the writer came after the step, as one between
// this step and the next would). A failed step is always read: a call
// refused before it reached the platform's files tells the platform of no
// call, so what the thread's call before it left could be taken for its own.
std::optional<std::string> StateAfter(const Step &step) {
    if (!IsMapKeyStep(step) && !StepFailed(step)) {
        if (std::optional<std::string> left = ServiceStateLeft(Argument(step, 0))) {
            return left;
        }
    }
    return TargetState(step);
}

// Without a description of the target, a step that succeeded counts as a
// change unless the read calls showed it nothing to do: the tool never claims
// that nothing changed when it cannot tell.
void After(Step &step) {
    if (RuleOf(step.call).change != ChangeRule::kState) {
        return;
    }
    std::optional<std::string> after = StateAfter(step);
    step.changed =
        tStateBefore && after ? *tStateBefore != *after : tHadToChange && !StepFailed(step);
    if (!IsMapKeyStep(step)) {
        step.statusAfter = StatusOfState(after);
    }
    tLastTarget.Take(step, std::move(after));
}

}  // namespace

StepProbe ChangeProbe(bool planning) {
    // No step of an earlier probe precedes one of this probe.
    ++gStepsBegun;
    return [planning](Step &step, bool done) {
        if (done) {
            After(step);
        } else {
            Before(step, planning);
        }
    };
}

}  // namespace teskcli
