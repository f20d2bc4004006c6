// What a changing subcommand tells once its library call has returned: the
// plan of a dry run, or the outcome of a real run (what was done, on how
// many services, which steps failed with the platform's error in words), as
// plain lines and as members of the command's JSON result.
#pragma once

#include <string>
#include <vector>

#include "json.h"
#include "step_rules.h"

namespace teskcli {

struct ChangeReport {
    std::string command;
    bool planned = false;  // a dry run: no step reached the platform
    bool stepsFollowed = true;  // the layer saw the library's calls
    std::vector<Step> steps;
    // Services the steps named that are stopped now (asked for by the share
    // commands, whose permit does not start what a remove stopped).
    std::vector<std::string> stopped;
    std::string root;  // the platform's root folder, for shorter hook paths
};

// The exit status when the library reported success but a step failed.
inline constexpr int kExitStepFailed = 3;

std::vector<const Step *> FailedSteps(const std::vector<Step> &steps);

// The plan, or the outcome, as plain lines for standard output.
std::vector<std::string> ReportLines(const ChangeReport &report);

// "dry_run", "steps_followed", "steps" and, after a real run, "failed" and
// "stopped", as members for the command's JSON result.
Json::Members ReportMembers(const ChangeReport &report);

// A sentence for the error of a run whose steps failed.
std::string FailedStepsMessage(const ChangeReport &report);

// The platform's error after a failed step, in words.
std::string StepErrorWords(const Step &step);

// The distinct services the steps name, in the order first named.
std::vector<std::string> ServicesOf(const std::vector<Step> &steps);

}  // namespace teskcli
