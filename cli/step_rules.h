// The platform calls that change something, as the tool watches them: one
// row per call with its symbol and the rule that says which of its results
// is a failure. The layer, the summary and the tests all judge steps by this
// table.
#pragma once

#include <cstddef>
#include <iterator>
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
    // exactly -1 from the package tool, any negative result from another program
    kMinusOneFromPackageTool,
};

struct StepCallRule {
    StepCall call;
    const char *symbol;
    FailureRule failure;
    bool namesService;  // the first argument is the name of the service acted on
};

inline constexpr const char *kPackageTool = "/usr/tesk/bin/teskpkg";

// In the order of StepCall.
inline constexpr StepCallRule kStepCallRules[] = {
    {StepCall::kPause, "TLIBServicePause", FailureRule::kNegative, true},
    {StepCall::kResume, "TLIBServiceResume", FailureRule::kNegative, true},
    {StepCall::kStop, "TLIBServiceStop", FailureRule::kNegative, true},
    {StepCall::kPauseByReason, "TLIBServicePauseByReason", FailureRule::kNegative, true},
    {StepCall::kResumeByReason, "TLIBServiceResumeByReason", FailureRule::kNegative, true},
    {StepCall::kListWrite, "TLIBServicecfgInfoSet", FailureRule::kNegative, true},
    {StepCall::kRunKeySet, "TLIBServicecfgRunKeySet", FailureRule::kNegative, true},
    {StepCall::kOverride, "ServiceSetOverride", FailureRule::kNegative, true},
    {StepCall::kRunHook, "ServiceRunHookByAction", FailureRule::kNegative, false},
    {StepCall::kRestartLock, "ServiceRestartLockCtl", FailureRule::kNegative, true},
    {StepCall::kInitJobRestart, "ServicecfgInitJobRestart", FailureRule::kNegative, false},
    {StepCall::kInitJobReload, "ServicecfgInitJobReload", FailureRule::kNegative, false},
    {StepCall::kExec, "TLIBCExec", FailureRule::kMinusOneFromPackageTool, false},
    {StepCall::kKeySet, "TLIBCFileSetKeyValue", FailureRule::kMinusOne, false},
    {StepCall::kKeyRemove, "TLIBCFileRemoveKey", FailureRule::kNegative, false},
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
};

const StepCallRule &RuleOf(StepCall call);

// Whether the platform reported the step as failed; a step that was only
// planned never failed.
bool StepFailed(const Step &step);

// The service the step acts on: the call's first argument where it names a
// service, else the owner; empty when neither is known.
std::string StepService(const Step &step);

}  // namespace teskcli
