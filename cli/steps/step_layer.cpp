/*
 * Defines the changing platform calls from the rows of changing_calls.def and sends each through
 * Intercept, which describes the call as a Step, shows it to the probe and the observer, then
 * plans, skips or forwards it and records the outcome. One process-wide Recorder, guarded by its
 * mutex, holds the steps, the restart locks, the observer and the probe until TakeSteps drains the
 * steps. Mode, observer and probe are read at each call, so they must be set before the library is
 * called. CallsPassingTheLayer checks that the library's calls arrive here at all.
 */
#include "steps/step_layer.h"

#include <dlfcn.h>

#include <algorithm>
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

// Built at first use, so a wrapped call made while other static objects are still being set up
// finds it ready.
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
    // Copied under the lock but called outside it: the mutex is not recursive, so an observer that
    // called AnyStepFailed or RecordStep would otherwise block itself.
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
    // Called outside the lock like the observer, so the probe's platform reads do not hold up
    // records of other threads.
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
    // Looked up with find, since operator[] would add an entry for each service asked about.
    const auto held = recorder.locksHeld.find(step.arguments[0]);
    return held != recorder.locksHeld.end() && held->second > 0;
}

void Record(Step step) {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    // Only a take that the platform granted counts. Two takes and one give-back leave 1, so after
    // an interruption the second give-back is still forwarded.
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

// Entries "a" and "b" become "a,b". An entry may hold a comma itself, which is why Add keeps the
// list apart as well.
std::string Joined(const std::vector<std::string> &entries) {
    std::string joined;
    for (const std::string &entry : entries) {
        joined += (joined.empty() ? "" : ",") + entry;
    }
    return joined;
}

// Each recorded argument as text; a list as its entries joined, and each
// entry kept apart as well.
void Add(Step &step, const char *text) { step.arguments.push_back(Text(text)); }
void Add(Step &step, int value) { step.arguments.push_back(Text(value)); }
// A null list and an empty one both leave step.list empty; only the argument's text tells them
// apart.
void Add(Step &step, const SzList *list) {
    step.list = Entries(list);
    step.arguments.push_back(list != nullptr ? Joined(step.list) : kNullArgument);
}

template <typename... Recorded>
Step Described(Recorded... recorded) {
    Step step;
    // One block for the arguments, not one per argument added.
    step.arguments.reserve(sizeof...(recorded));
    (Add(step, recorded), ...);
    return step;
}

// The platform's own definition of the call, looked up once.
template <StepCall kCall, typename Function>
Function *NextDefinition() {
    // One static per call kind, as each is its own instantiation. RTLD_NEXT skips the executable's
    // definition, which would call itself without end; a null result is left to Intercept.
    static auto *const next = reinterpret_cast<Function *>(dlsym(RTLD_NEXT, RuleOf(kCall).symbol));
    return next;
}

// The unnamed first parameter serves only to deduce Args from the wrapped function's own
// signature; type_identity_t keeps the forwarded values out of that deduction, so they convert to
// the declared types.
template <StepCall kCall, typename Describe, typename... Args>
int Intercept(int (* /*own*/)(Args...), Describe describe, std::type_identity_t<Args>... args) {
    using Function = int(Args...);
    Function *next = NextDefinition<kCall, Function>();
    if (tDepth > 0) {
        return next != nullptr ? next(args...) : -1;
    }
    Step step = describe();
    step.call = kCall;
    // The probe goes before the observer, so that the observer sees the step with what the probe
    // wrote in it, such as a foreseen failure.
    Probe(step, false);
    Announce(step);
    if (gMode.load() == LayerMode::kPlan) {
        Record(std::move(step));
        return 0;
    }
    // Success is returned for a step not reached, as in a plan, so the library goes on to its
    // give-backs, which still pass.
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
        // Taken straight after the call, before the closing probe asks the platform anything more.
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
    // The flag is read from `observer` before the move empties it. A call that sees the flag early
    // still waits for the mutex before it copies the observer.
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

bool AnyStepFailed() {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    return std::any_of(recorder.steps.begin(), recorder.steps.end(), StepFailed);
}

std::vector<Step> TakeSteps() {
    Recorder &recorder = TheRecorder();
    const std::lock_guard lock(recorder.mutex);
    // Only the steps are emptied; locksHeld stays, so a lock taken before this call can still be
    // given back after an interruption.
    return std::exchange(recorder.steps, {});
}

}  // namespace teskcli

// The layer's own definition of each changing call.
#define TESK_UNPARENTHESISED(...) __VA_ARGS__
// `forwarded` and `recorded` arrive as parenthesised lists: the first loses its parentheses to
// become Intercept's last arguments, the second keeps them as the argument list of Described.
#define TESK_CHANGING_CALL(name, symbol, parameters, forwarded, recorded, ...)                    \
    int symbol parameters {                                                                       \
        return teskcli::Intercept<teskcli::StepCall::name>(                                       \
            symbol, [&] { return teskcli::Described recorded; }, TESK_UNPARENTHESISED forwarded); \
    }
extern "C" {
#include "steps/changing_calls.def"
}  // extern "C"
#undef TESK_CHANGING_CALL
#undef TESK_UNPARENTHESISED

namespace teskcli {

namespace {

// Indexed by StepCall, like kStepCallRules.
const void *const kOwnDefinitions[] = {
#define TESK_CHANGING_CALL(name, symbol, ...) reinterpret_cast<const void *>(&symbol),
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL
};

}  // namespace

std::vector<std::string> CallsPassingTheLayer() {
    std::vector<std::string> passing;
    for (const StepCallRule &rule : kStepCallRules) {
        // Finds what a library's call would bind to. Where the executable does not export its
        // definition, this gives the platform's address or null, and the symbol is listed.
        const void *resolved = dlsym(RTLD_DEFAULT, rule.symbol);
        if (resolved == nullptr || resolved != kOwnDefinitions[static_cast<int>(rule.call)]) {
            passing.emplace_back(rule.symbol);
        }
    }
    return passing;
}

}  // namespace teskcli
