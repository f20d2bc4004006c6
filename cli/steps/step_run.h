// How a changing command runs through the step layer: refused as a dry run
// when the layer cannot see the library's calls, planned without the
// library's log lines, and, on a terminal, with one progress line on
// standard error that each step rewrites.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "steps/step_report.h"

namespace teskcli {

// More services than this make an operation long enough for progress lines.
inline constexpr std::size_t kHandfulOfServices = 5;

class StepSession {
public:
    StepSession(std::string command, bool dryRun);

    // Why the dry run cannot be had; nullopt when it can.
    std::optional<std::string> Refusal() const;
    // Makes the command's library call through the layer.
    void Run(const std::function<void()> &call);
    // The steps the call took, the services left stopped with
    // `namesStopped`.
    ChangeReport Report(bool namesStopped);

private:
    std::string command_;
    bool dryRun_;
    std::vector<std::string> passing_;
    std::string root_;
    std::vector<std::string> stillToReach_;  // after a failed step, what a plan reaches now
};

}  // namespace teskcli
