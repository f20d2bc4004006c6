// Why a failed step failed, in words: the program of the step that is at
// fault, as check judges programs, or the platform's words for its error.
#pragma once

#include <string>
#include <string_view>

#include "steps/step_rules.h"

namespace teskcli {

// The platform's error after a failed step, in words.
// Programs below `root` are named relative to it.
std::string StepErrorWords(const Step &step, std::string_view root);

}  // namespace teskcli
