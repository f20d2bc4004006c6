#include "steps/step_layer.h"

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "run/interruption.h"
#include "teskcore.h"

namespace teskcli {

namespace {

std::atomic<LayerMode> gMode{LayerMode::kForward};

struct Recorder {
    std::mutex mutex;
    std::vector<Step> steps;
    std::map<std::string, int> locksHeld;  // restart locks the run took, by service
    StepObserver observer;
    std::atomic<bool> observed{false};  // read without the lock on every step
    StepProbe probe;
    std::atomic<bool> probed{false};
};

Recorder &TheRecorder() {
    static Recorder recorder;
    return recorder;
}

// Steps in progress on this thread: a wrapped call made while one is being
// served is the platform's own business.
thread_local int tDepth = 0;

void Announce(const Step &step) {
    Recorder &recorder = TheRecorder();
    if (!recorder.observed.load()) {
        return;
    }
    StepObserver observer;
    {
        const std::lock_guard lock(recorder.mutex);
        observer = recorder.observer;
    }
    if (observer) {
        observer(step);
    }
}

void Probe(Step &step, bool done) {
    Recorder &recorder = TheRecorder();
    if (!recorder.probed.load()) {
        return;
    }
    StepProbe probe;
    {
        const std::lock_guard lock(recorder.mutex);
        probe = recorder.probe;
    }
    if (probe) {
        probe(step, done);
    }
}

constexpr const char *kLockTake = "1";
constexpr const char *kLockGiveBack = "-1";

bool IsLockCall(const Step &step, const char *op) {
    return step.call == StepCall::kRestartLock && step.arguments.size() == 2 &&
           step.arguments[1] == op;
}

// The give-back of a restart lock that a forwarded take of this run holds.
bool GivesBackAHeldLock(const Step &step) {
    if (!IsLockCall(step, kLockGiveBack)) {
        return false;
    }
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    const auto held = recorder.locksHeld.find(step.arguments[0]);
    return held != recorder.locksHeld.end() && held->second > 0;
}

void Record(Step step) {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    if (step.forwarded && !StepFailed(step)) {
        if (IsLockCall(step, kLockTake)) {
            ++recorder.locksHeld[step.arguments[0]];
        } else if (IsLockCall(step, kLockGiveBack)) {
            --recorder.locksHeld[step.arguments[0]];
        }
    }
    recorder.steps.push_back(std::move(step));
}

PlatformError CurrentPlatformError() {
    PlatformError error;
    error.code = TLIBCErrGet();
    const char *file = TLIBCErrorGetFile();
    error.file = file != nullptr ? file : "";
    error.line = TLIBCErrorGetLine();
    return error;
}

std::string Text(const char *text) { return text != nullptr ? text : kNullArgument; }
std::string Text(int value) { return std::to_string(value); }

std::vector<std::string> Entries(const SzList *list) {
    std::vector<std::string> entries;
    for (int i = 0; list != nullptr && i < list->count; ++i) {
        entries.push_back(Text(list->items[i]));
    }
    return entries;
}

std::string Joined(const std::vector<std::string> &entries) {
    std::string joined;
    for (const std::string &entry : entries) {
        joined += (joined.empty() ? "" : ",") + entry;
    }
    return joined;
}

// A list argument: its entries joined as the argument's text, and each one
// kept apart as well.
Step WithList(std::vector<std::string> arguments, const SzList *list) {
    Step step;
    step.list = Entries(list);
    arguments.push_back(list != nullptr ? Joined(step.list) : kNullArgument);
    step.arguments = std::move(arguments);
    return step;
}

Step Plain(std::vector<std::string> arguments) {
    Step step;
    step.arguments = std::move(arguments);
    return step;
}

// The platform's own definition of the call, looked up once.
template <StepCall kCall, typename Function>
Function *NextDefinition() {
    static auto *const next = reinterpret_cast<Function *>(dlsym(RTLD_NEXT, RuleOf(kCall).symbol));
    return next;
}

template <StepCall kCall, typename Describe, typename... Args>
int Intercept(int (* /*own*/)(Args...), Describe describe, std::type_identity_t<Args>... args) {
    using Function = int(Args...);
    Function *next = NextDefinition<kCall, Function>();
    if (tDepth > 0) {
        return next != nullptr ? next(args...) : -1;
    }
    Step step = describe();
    step.call = kCall;
    Probe(step, false);
    Announce(step);
    if (gMode.load() == LayerMode::kPlan) {
        Record(std::move(step));
        return 0;
    }
    if (Interrupted() && !GivesBackAHeldLock(step)) {
        step.notReached = true;
        Record(std::move(step));
        return 0;
    }
    ++tDepth;
    const int result = next != nullptr ? next(args...) : -1;
    --tDepth;
    step.forwarded = true;
    step.result = result;
    if (StepFailed(step)) {
        step.error = CurrentPlatformError();
    }
    Probe(step, true);
    Record(std::move(step));
    return result;
}

}  // namespace

void SetLayerMode(LayerMode mode) { gMode.store(mode); }

void SetStepObserver(StepObserver observer) {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    recorder.observed.store(static_cast<bool>(observer));
    recorder.observer = std::move(observer);
}

void SetStepProbe(StepProbe probe) {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    recorder.probed.store(static_cast<bool>(probe));
    recorder.probe = std::move(probe);
}

void RecordStep(Step step) { Record(std::move(step)); }

std::vector<Step> TakeSteps() {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    return std::exchange(recorder.steps, {});
}

}  // namespace teskcli

using teskcli::Intercept;
using teskcli::Plain;
using teskcli::StepCall;
using teskcli::Text;
using teskcli::WithList;

extern "C" {

int TLIBServicePause(const char *name) {
    return Intercept<StepCall::kPause>(
        TLIBServicePause, [&] { return Plain({Text(name)}); }, name);
}

int TLIBServiceResume(const char *name) {
    return Intercept<StepCall::kResume>(
        TLIBServiceResume, [&] { return Plain({Text(name)}); }, name);
}

int TLIBServiceStop(const char *name, int flags) {
    return Intercept<StepCall::kStop>(
        TLIBServiceStop,
        [&] {
            return Plain({Text(name), Text(flags)});
        },
        name, flags);
}

int TLIBServicePauseByReason(const char *name, const char *reason) {
    return Intercept<StepCall::kPauseByReason>(
        TLIBServicePauseByReason,
        [&] {
            return Plain({Text(name), Text(reason)});
        },
        name, reason);
}

int TLIBServiceResumeByReason(const char *name, const char *reason) {
    return Intercept<StepCall::kResumeByReason>(
        TLIBServiceResumeByReason,
        [&] {
            return Plain({Text(name), Text(reason)});
        },
        name, reason);
}

int TLIBServicecfgInfoSet(const char *name, int category, SzList *list) {
    return Intercept<StepCall::kListWrite>(
        TLIBServicecfgInfoSet,
        [&] {
            return WithList({Text(name), Text(category)}, list);
        },
        name, category, list);
}

int TLIBServicecfgRunKeySet(const char *name, int runkey) {
    return Intercept<StepCall::kRunKeySet>(
        TLIBServicecfgRunKeySet,
        [&] {
            return Plain({Text(name), Text(runkey)});
        },
        name, runkey);
}

int ServiceSetOverride(const char *name, int flags) {
    return Intercept<StepCall::kOverride>(
        ServiceSetOverride,
        [&] {
            return Plain({Text(name), Text(flags)});
        },
        name, flags);
}

int ServiceRunHookByAction(const char *hook, int action) {
    return Intercept<StepCall::kRunHook>(
        ServiceRunHookByAction,
        [&] {
            return Plain({Text(hook), Text(action)});
        },
        hook, action);
}

int ServiceRestartLockCtl(const char *name, int op) {
    return Intercept<StepCall::kRestartLock>(
        ServiceRestartLockCtl,
        [&] {
            return Plain({Text(name), Text(op)});
        },
        name, op);
}

int ServicecfgInitJobRestart(SzList *jobs, int flags) {
    return Intercept<StepCall::kInitJobRestart>(
        ServicecfgInitJobRestart, [&] { return WithList({}, jobs); }, jobs, flags);
}

int ServicecfgInitJobReload(SzList *jobs, int flags) {
    return Intercept<StepCall::kInitJobReload>(
        ServicecfgInitJobReload, [&] { return WithList({}, jobs); }, jobs, flags);
}

int TLIBCExec(const char *prog, const char *arg1, const char *arg2, const char *arg3,
              const char *arg4) {
    return Intercept<StepCall::kExec>(
        TLIBCExec,
        [&] {
            return Plain({Text(prog), Text(arg1), Text(arg2), Text(arg3), Text(arg4)});
        },
        prog, arg1, arg2, arg3, arg4);
}

int TLIBCFileSetKeyValue(const char *file, const char *key, const char *value, int flags) {
    return Intercept<StepCall::kKeySet>(
        TLIBCFileSetKeyValue,
        [&] {
            return Plain({Text(file), Text(key), Text(value), Text(flags)});
        },
        file, key, value, flags);
}

int TLIBCFileRemoveKey(const char *file, const char *key) {
    return Intercept<StepCall::kKeyRemove>(
        TLIBCFileRemoveKey,
        [&] {
            return Plain({Text(file), Text(key)});
        },
        file, key);
}

}  // extern "C"

namespace teskcli {

namespace {

struct OwnDefinition {
    StepCall call;
    void *address;
};

const OwnDefinition kOwnDefinitions[] = {
    {StepCall::kPause, reinterpret_cast<void *>(&TLIBServicePause)},
    {StepCall::kResume, reinterpret_cast<void *>(&TLIBServiceResume)},
    {StepCall::kStop, reinterpret_cast<void *>(&TLIBServiceStop)},
    {StepCall::kPauseByReason, reinterpret_cast<void *>(&TLIBServicePauseByReason)},
    {StepCall::kResumeByReason, reinterpret_cast<void *>(&TLIBServiceResumeByReason)},
    {StepCall::kListWrite, reinterpret_cast<void *>(&TLIBServicecfgInfoSet)},
    {StepCall::kRunKeySet, reinterpret_cast<void *>(&TLIBServicecfgRunKeySet)},
    {StepCall::kOverride, reinterpret_cast<void *>(&ServiceSetOverride)},
    {StepCall::kRunHook, reinterpret_cast<void *>(&ServiceRunHookByAction)},
    {StepCall::kRestartLock, reinterpret_cast<void *>(&ServiceRestartLockCtl)},
    {StepCall::kInitJobRestart, reinterpret_cast<void *>(&ServicecfgInitJobRestart)},
    {StepCall::kInitJobReload, reinterpret_cast<void *>(&ServicecfgInitJobReload)},
    {StepCall::kExec, reinterpret_cast<void *>(&TLIBCExec)},
    {StepCall::kKeySet, reinterpret_cast<void *>(&TLIBCFileSetKeyValue)},
    {StepCall::kKeyRemove, reinterpret_cast<void *>(&TLIBCFileRemoveKey)},
};

void *OwnAddress(StepCall call) {
    for (const OwnDefinition &own : kOwnDefinitions) {
        if (own.call == call) {
            return own.address;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> CallsPassingTheLayer() {
    std::vector<std::string> passing;
    for (const StepCallRule &rule : kStepCallRules) {
        const void *resolved = dlsym(RTLD_DEFAULT, rule.symbol);
        if (resolved == nullptr || resolved != OwnAddress(rule.call)) {
            passing.emplace_back(rule.symbol);
        }
    }
    return passing;
}

}  // namespace teskcli
