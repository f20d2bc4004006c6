// The platform calls that change something, as the tool watches them: the
// rows of changing_calls.def as a table, with the rule that says which of a
// call's results is a failure. The layer, the summary and the tests all judge
// steps by this table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace teskcli {

enum class StepCall {
#define TESK_CHANGING_CALL(name, ...) name,
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL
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

// The PATH of a row whose call acts on no file named by an argument.
inline constexpr int kNoPath = -1;

struct StepCallRule {
    const char *symbol;
    const char *kind;  // the stable name of the step's kind, for scripts
    StepCall call;
    FailureRule failure;
    ChangeRule change;
    bool namesService;  // the first argument is the name of the service acted on
    int pathArgument;   // the argument naming the file acted on; kNoPath
};

inline constexpr const char *kPackageTool = "/usr/tesk/bin/teskpkg";

// Indexed by StepCall.
inline constexpr StepCallRule kStepCallRules[] = {
#define TESK_CHANGING_CALL(name, symbol, parameters, forwarded, recorded, kind, failure, change, \
                           namesService, path, ...)                                              \
    {#symbol, kind, StepCall::name, FailureRule::failure, ChangeRule::change, namesService, path},
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL
};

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
    // The status of the service the step names once the step returned, as
    // the platform's describe query told it; none when it cannot tell.
    std::optional<int> statusAfter;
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
// The same, seen in the step: for sets of services that copy no name.
std::string_view StepServiceView(const Step &step);

}  // namespace teskcli
