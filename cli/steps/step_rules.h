// The platform calls that change something, as the tool watches them: one
// row per call with its symbol and the rule that says which of its results
// is a failure. The layer, the summary and the tests all judge steps by this
// table.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace teskcli {

enum class StepCall {
    kPause,
    kResume,
    kStop,
    kPauseByReason,
    kResumeByReason,
    kListWrite,
    kRunKeySet,
    kOverride,
    kRunHook,
    kRestartLock,
    kInitJobRestart,
    kInitJobReload,
    kExec,
    kKeySet,
    kKeyRemove,
};

enum class FailureRule {
    kNegative,  // any negative result
    kMinusOne,  // exactly -1
    // exactly -1 from the package tool, any negative result from another
    // program; and any result but 0 where the platform says that the result
    // is the program's exit status
    kMinusOneFromPackageTool,
};

// What a step's "changed" says.
enum class ChangeRule {
    kState,    // whether what the platform holds for its target differs afterwards
    kRan,      // a program: it changed something when it ran
    kNothing,  // a restart lock: taken and given back within the command
};

struct StepCallRule {
    const char *symbol;
    const char *kind;  // the stable name of the step's kind, for scripts
    StepCall call;
    FailureRule failure;
    ChangeRule change;
    bool namesService;  // the first argument is the name of the service acted on
};

inline constexpr const char *kPackageTool = "/usr/tesk/bin/teskpkg";

// In the order of StepCall.
inline constexpr StepCallRule kStepCallRules[] = {
    {"TLIBServicePause", "pause", StepCall::kPause, FailureRule::kNegative, ChangeRule::kState,
     true},
    {"TLIBServiceResume", "resume", StepCall::kResume, FailureRule::kNegative, ChangeRule::kState,
     true},
    {"TLIBServiceStop", "stop", StepCall::kStop, FailureRule::kNegative, ChangeRule::kState, true},
    {"TLIBServicePauseByReason", "pause-for-reason", StepCall::kPauseByReason,
     FailureRule::kNegative, ChangeRule::kState, true},
    {"TLIBServiceResumeByReason", "resume-for-reason", StepCall::kResumeByReason,
     FailureRule::kNegative, ChangeRule::kState, true},
    {"TLIBServicecfgInfoSet", "write-list", StepCall::kListWrite, FailureRule::kNegative,
     ChangeRule::kState, true},
    {"TLIBServicecfgRunKeySet", "set-run-key", StepCall::kRunKeySet, FailureRule::kNegative,
     ChangeRule::kState, true},
    {"ServiceSetOverride", "set-override", StepCall::kOverride, FailureRule::kNegative,
     ChangeRule::kState, true},
    {"ServiceRunHookByAction", "run-hook", StepCall::kRunHook, FailureRule::kNegative,
     ChangeRule::kRan, false},
    {"ServiceRestartLockCtl", "restart-lock", StepCall::kRestartLock, FailureRule::kNegative,
     ChangeRule::kNothing, true},
    {"ServicecfgInitJobRestart", "restart-init-jobs", StepCall::kInitJobRestart,
     FailureRule::kNegative, ChangeRule::kRan, false},
    {"ServicecfgInitJobReload", "reload-init-jobs", StepCall::kInitJobReload,
     FailureRule::kNegative, ChangeRule::kRan, false},
    {"TLIBCExec", "run-program", StepCall::kExec, FailureRule::kMinusOneFromPackageTool,
     ChangeRule::kRan, false},
    {"TLIBCFileSetKeyValue", "set-map-key", StepCall::kKeySet, FailureRule::kMinusOne,
     ChangeRule::kState, false},
    {"TLIBCFileRemoveKey", "remove-map-key", StepCall::kKeyRemove, FailureRule::kNegative,
     ChangeRule::kState, false},
};

inline constexpr std::size_t kStepCallCount = std::size(kStepCallRules);

constexpr bool RulesInCallOrder() {
    for (std::size_t i = 0; i < kStepCallCount; ++i) {
        if (static_cast<std::size_t>(kStepCallRules[i].call) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RulesInCallOrder(), "kStepCallRules is indexed by StepCall");

// The text of a null pointer argument.
inline constexpr const char *kNullArgument = "(null)";

// The platform's error state as it stood right after a failed call.
struct PlatformError {
    int code = 0;
    std::string file;
    int line = 0;
};

// One changing call: its arguments in order as text, the entries of its list
// argument at call time, and, once forwarded, its result.
struct Step {
    StepCall call = StepCall::kPause;
    std::vector<std::string> arguments;
    std::vector<std::string> list;
    bool forwarded = false;
    int result = 0;
    PlatformError error;
    // The service a step was made for when its call names none (the owner
    // of a failed hook), found after the run.
    std::string owner;
    // A program step whose result the platform says is the program's exit
    // status.
    bool resultIsExitStatus = false;
    // What the platform held for the step's target before it was forwarded,
    // as the platform describes it; none when it cannot tell.
    std::optional<std::string> stateBefore;
    // Whether it changed what the platform holds (after a real run), or
    // would (in a plan).
    bool changed = false;
    // Recorded after an interruption without reaching the platform, as a
    // plan records it: the run left it undone.
    bool notReached = false;
    // In a plan: why the step will fail, as the platform can tell now.
    std::string foreseenFailure;
};

const StepCallRule &RuleOf(StepCall call);

// Whether the platform reported the step as failed; a step that was only
// planned never failed.
bool StepFailed(const Step &step);

// The service the step acts on: the call's first argument where it names a
// service, else the owner; empty when neither is known.
std::string StepService(const Step &step);

}  // namespace teskcli
