// What a changing subcommand tells once its library call has returned: the
// plan of a dry run, or the outcome of a real run (what was done, on how
// many services, which steps failed with the platform's error in words), as
// plain lines or as the fields of the command's JSON object.
#pragma once

#include <string>
#include <vector>

#include "step_rules.h"

namespace teskcli {

struct ChangeReport {
    std::string command;
    int result = 0;
    bool planned = false;  // a dry run: no step reached the platform
    bool watched = true;   // the layer saw the library's calls
    std::vector<Step> steps;
    // Services the steps named that are stopped now (asked for by the share
    // commands, whose permit does not start what a remove stopped).
    std::vector<std::string> stopped;
};

// Exit status 3: the library reported success but a step failed.
inline constexpr int kStepFailedStatus = 3;

// 0 when the library and every step succeeded, 3 when only steps failed, 1
// (after a line on standard error) when the library reported failure.
int ReportStatus(const ChangeReport &report);

// The plan or the outcome as plain lines on standard output.
void PrintReport(const ChangeReport &report);

// The report's fields for the command's JSON object, without braces:
// "result": R, "dry_run": B, "steps": [...], "failed": [...], "stopped": [...].
std::string ReportJsonFields(const ChangeReport &report);

// The platform's error in words, with its code and place: "the platform
// could not write a file (0x0D07 at service.cpp:12)".
std::string PlatformErrorWords(const PlatformError &error);

// The distinct services the steps name, in the order first named.
std::vector<std::string> ServicesOf(const std::vector<Step> &steps);

}  // namespace teskcli
