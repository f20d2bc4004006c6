// Whether a step changed what the platform holds: its target (the service
// it names, or the key of a map file) described before and after it, through
// the platform's describe query; in a plan, whether it would, from what the
// platform's read calls show now.
#pragma once

#include "steps/step_layer.h"

namespace teskcli {

// The probe the step layer calls around each step.
StepProbe ChangeProbe(bool planning);

}  // namespace teskcli
