// The stand-in's own helper for its root folder: make a minimal registry,
// add a service from options, and check the syntax of every file the
// stand-in reads. It knows the files, not the platform contract: whether a
// registry makes sense to the library (unknown dependencies, missing hooks)
// is what `teskservice check` finds through the platform's calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tesk::standin::tool {

// A fault of one file: its path relative to the root, the 1-based line (0
// for the file as a whole) and what is wrong, in words.
struct Problem {
    std::string file;
    int line = 0;
    std::string message;
};

std::string Describe(const Problem &problem);

// Makes services/ (with the service "system", which pause-all and resume-all
// leave out), initjobs/, hooks/ and commented settings.conf, volumes.conf and
// shares.conf in `root`, which must be empty or not exist yet. Empty on
// success, otherwise why nothing was made.
std::string InitRoot(const std::filesystem::path &root);

// What a new service file holds; lists keep their order.
struct ServiceSpec {
    std::string name;
    bool supported = true;
    int status = 0;
    std::vector<std::string> attributes;  // "key=value"
    std::vector<std::string> hooks;       // "action=program"
    std::vector<std::string> jobs;
    std::vector<std::string> shares;
    std::vector<std::string> volumes;
    std::vector<std::string> depends;
};

// Writes services/<name> of an existing root; refuses a service that exists
// already or anything the stand-in could not read back, and writes nothing
// then. Empty on success, otherwise why.
std::string AddService(const std::filesystem::path &root, const ServiceSpec &service);

// Every syntax fault of every file of the root that the stand-in reads:
// services/*, settings.conf, volumes.conf, shares.conf, initjobs/* and the
// volume maps under fixed-paths/. After a faulty line the check goes on as
// if the line (or the whole section, for a faulty section header) were not
// there, so that one run names each fault.
std::vector<Problem> ValidateRoot(const std::filesystem::path &root);

}  // namespace tesk::standin::tool
