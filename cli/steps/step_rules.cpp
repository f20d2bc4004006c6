/*
 * Judges each step by its call's row in the rule table: whether it failed, and which service it
 * acts on.
 */
#include "steps/step_rules.h"

namespace teskcli {

const StepCallRule &RuleOf(StepCall call) { return kStepCallRules[static_cast<int>(call)]; }

bool StepFailed(const Step &step) {
    if (!step.forwarded) {
        return false;
    }
    switch (RuleOf(step.call).failure) {
    case FailureRule::kNegative:
        return step.result < 0;
    case FailureRule::kMinusOne:
        return step.result == -1;
    case FailureRule::kMinusOneFromPackageTool:
        // Tested first, since an exit status of 1 is a failure that the tests below would let
        // pass.
        if (step.resultIsExitStatus) {
            return step.result != 0;
        }
        if (!step.arguments.empty() && step.arguments.front() == kPackageTool) {
            return step.result == -1;
        }
        // A result of -2 fails here, yet passes for the package tool.
        return step.result < 0;
    }
    return true;
}

std::string_view StepServiceView(const Step &step) {
    if (!RuleOf(step.call).namesService || step.arguments.empty()) {
        return step.owner;
    }
    return step.arguments.front();
}

std::string StepService(const Step &step) { return std::string(StepServiceView(step)); }

}  // namespace teskcli
