// What a changing subcommand tells once its library call has returned: the
// plan of a dry run, or the outcome of a real run (what was done, on how
// many services, which steps failed with the platform's error in words), as
// plain lines and as members of the command's JSON result.
#pragma once

#include <string>
#include <vector>

#include "output/json.h"
#include "steps/step_rules.h"

namespace teskcli {

// A service that a resume left paused, with the reasons that hold it.
struct StillPaused {
    std::string service;
    std::vector<std::string> reasons;
};

struct ChangeReport {
    std::string command;
    bool planned = false;       // a dry run: no step reached the platform
    bool stepsFollowed = true;  // the layer saw the library's calls
    std::vector<Step> steps;
    // Services the steps named that are stopped now (asked for by the share
    // commands, whose permit does not start what a remove stopped).
    std::vector<std::string> stopped;
    std::string root;      // the platform's root folder, for shorter hook paths
    bool verbose = false;  // failed steps carry the platform's code and its place
    // The services a run that stopped at a failure, or was interrupted,
    // never reached.
    std::vector<std::string> notReached;
    // Interrupted (Ctrl-C): the steps recorded after it without being made,
    // in order; `steps` holds the ones that were made.
    bool interrupted = false;
    std::vector<Step> stepsNotReached;
    // After a resume: the services it named that are still paused.
    std::vector<StillPaused> stillPaused;
    // After a pause: the services that hold the reason but are stopped, so
    // that nothing was paused.
    std::vector<std::string> stoppedHolding;
};

// The services of a run by what their steps did: a service with a failed
// step is failed, else changed when a step changed it, else unchanged.
struct ServiceCounts {
    std::size_t changed = 0;
    std::size_t unchanged = 0;
    std::size_t failed = 0;
};
ServiceCounts CountServices(const std::vector<Step> &steps);

// Whether any step changed (or, in a plan, would change) something.
bool AnyChange(const std::vector<Step> &steps);

std::vector<const Step *> FailedSteps(const std::vector<Step> &steps);

// The plan, or the outcome, as plain lines for standard output.
std::vector<std::string> ReportLines(const ChangeReport &report);

// "dry_run", "steps_followed", "changed", "service_counts", "steps" and, after a
// real run, "failed", "stopped", "not_reached", "still_paused" and
// "stopped_holding_reason", as members for the command's JSON result.
Json::Members ReportMembers(const ChangeReport &report);

// A sentence for the error of a run whose steps failed.
std::string FailedStepsMessage(const ChangeReport &report);

// The distinct services the steps name, in the order first named.
std::vector<std::string> ServicesOf(const std::vector<Step> &steps);

}  // namespace teskcli
