// One service as the platform's read calls show it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace teskcli {

struct Hook {
    const char *action;
    std::string program;
};

struct ServiceRecord {
    std::string name;
    bool supported = false;
    std::optional<int> status;  // none when the platform could not say
    std::optional<int> runKey;
    std::vector<std::string> depends;
    std::vector<std::string> pauseReasons;
    std::vector<std::string> shares;
    std::vector<std::string> volumes;
    std::vector<std::string> initJobs;
    std::vector<Hook> hooks;    // the actions that have one
    bool addOnPackage = false;  // an add-on package that the platform supports
};

// What to read, so that each command asks the platform only what it shows:
// the dependencies alone for the dependents of show and for deps; the
// dependencies, status and reasons for graph; with the run key, hooks, init
// jobs and shares for check and facts, and with whether it is an add-on
// package where their findings need to know; everything for the service that
// show shows.
enum class ReadScope { Depends, DependsAndListing, Findings, FindingsAndPackage, All };

ServiceRecord ReadService(const std::string &name, ReadScope scope);

// The status alone (none when the platform could not say), and the pause
// reasons alone (none read as none): for a judgement that needs the second
// only after the first.
std::optional<int> ReadStatus(const std::string &name);
std::vector<std::string> ReadPauseReasons(const std::string &name);

// The run key alone; none when the platform could not say.
std::optional<int> ReadRunKey(const std::string &name);

// What list shows of a service beside its name. A listing holds one per
// service of the registry, so the pause reasons, which most services lack,
// are held apart: a listing takes half the room of one with a list in place.
struct ServiceListing {
    std::optional<int> status;
    std::unique_ptr<const std::vector<std::string>> pauseReasons;  // null for none

    const std::vector<std::string> &PauseReasons() const;
};

// Every service of `names`, in that order. Where the platform says that its
// read calls may run on several threads at once, a large registry is read by
// a few threads: each service takes about ten platform calls, one file read
// each, and the calls are independent.
std::vector<ServiceRecord> ReadServices(const std::vector<std::string> &names, ReadScope scope);

// For each of `wanted`, the services of `names` whose dependencies name it,
// in the order of `names` and once for each time they name it; read as
// ReadServices reads. One name wanted costs one question a service, with no
// list copied out of the platform for a service that does not name it.
std::vector<std::vector<std::string>> ReadDependents(const std::vector<std::string> &names,
                                                     const std::vector<std::string> &wanted);

// The listings of `names`, in that order, read as ReadServices reads.
std::vector<ServiceListing> ReadListings(const std::vector<std::string> &names);

// Whether `test` holds for any of `names`, asked as ReadServices reads; the
// search ends at the first for which it does.
bool AnyService(const std::vector<std::string> &names,
                const std::function<bool(const std::string &)> &test);

// Whether the service's list of `category` (TLIB_SERVICECFG_*) holds
// `entry`: asked with the platform's own question, so that no list is copied
// out of it, and a yes confirmed against the entries whole.
bool ListHolds(const std::string &service, int category, const std::string &entry);

// The services of `names` whose list of `category` holds `entry`, in that
// order, asked as ListHolds asks and read as ReadServices reads.
std::vector<std::string> ServicesListing(const std::vector<std::string> &names, int category,
                                         const std::string &entry);

// The list of `category` of each of `names` (empty where it cannot be read),
// and the status of each (none where the platform cannot say), in the order
// of `names`, read as ReadServices reads.
std::vector<std::vector<std::string>> ReadLists(const std::vector<std::string> &names,
                                                int category);
std::vector<std::optional<int>> ReadStatuses(const std::vector<std::string> &names);

// The services of `names` whose state the platform cannot read (a malformed
// or oversized file), read as ReadServices reads; the platform's error state
// is left as it was.
std::vector<std::string> UnreadableServices(const std::vector<std::string> &names);

}  // namespace teskcli
