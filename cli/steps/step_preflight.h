// Why a planned step will fail, as far as the platform can tell before it is
// made: a hook, init job, package tool or start-up script that is missing
// or cannot be run. The same judgement as check's, for one step.
#pragma once

#include <string>

#include "steps/step_rules.h"

namespace teskcli {

// Empty when nothing says that the step will fail.
std::string ForeseenFailure(const Step &step);

}  // namespace teskcli
