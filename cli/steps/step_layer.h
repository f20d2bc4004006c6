// The tool's layer over the platform. The executable itself defines every
// platform call that changes something, and exports those definitions
// (step_layer.list), so the library's calls bind to them through the
// dynamic linker's normal lookup. Each call made on the library's behalf is a
// step: recorded with its arguments in order, then either forwarded to the
// platform's own definition (the next one in lookup order) with its result
// recorded, or, when planning, answered with success and not forwarded.
// Calls that only read are not wrapped, and a call the platform makes to
// itself while it serves a step is forwarded without becoming a step.
// After an interruption (Ctrl-C) every further step is recorded as not
// reached and not forwarded, except the give-back of a restart lock that the
// run took, which is forwarded so that no lock outlives the run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "steps/step_rules.h"

namespace teskcli {

enum class LayerMode {
    kForward,  // every step reaches the platform
    kPlan,     // no step reaches the platform; each one succeeds
};

void SetLayerMode(LayerMode mode);

// Called with each step as it begins, before the platform sees it.
using StepObserver = std::function<void(const Step &)>;
void SetStepObserver(StepObserver observer);

// Called with each step before it reaches the platform (`done` false) and
// once it returned (`done` true; never in a plan), to record in the step
// what it changed.
using StepProbe = std::function<void(Step &, bool done)>;
void SetStepProbe(StepProbe probe);

// The steps recorded since the last call, in the order they were made.
std::vector<Step> TakeSteps();
// Puts a step taken back at the end of the record.
void RecordStep(Step step);
// Whether a step recorded since the last TakeSteps failed.
bool AnyStepFailed();

// The symbols of the wrapped calls that the process does not resolve to the
// layer's own definitions: the library's calls to them would pass the layer
// by. Empty when the layer sees every changing call.
std::vector<std::string> CallsPassingTheLayer();

}  // namespace teskcli
