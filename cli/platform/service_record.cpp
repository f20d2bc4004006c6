#include "platform/service_record.h"

#include <algorithm>
#include <array>
#include <thread>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "teskcore.h"

namespace teskcli {

namespace {

// The action codes of the platform's hooks, with their words.
constexpr std::array<const char *, 6> kActions = {"start", "restart", "reload",
                                                  "stop",  "pause",   "resume"};

std::vector<std::string> ReadList(const std::string &name, int category) {
    ListOwner list;
    if (!list.Allocate() || TLIBServicecfgInfoGet(name.c_str(), category, list.handle()) < 0) {
        return {};
    }
    return ListNames(list.get());
}

// One thread unless the platform allows parallel reads; then one for each
// 250 services, at most four.
std::size_t ReaderThreads(std::size_t services) {
    constexpr std::size_t kServicesPerThread = 250;
    constexpr std::size_t kMostThreads = 4;
    if (!ParallelReadsAllowed()) {
        return 1;
    }
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(services / kServicesPerThread, 1, std::min(kMostThreads, cores));
}

}  // namespace

namespace {

// The parts of a record each scope reads.
struct ScopeParts {
    bool state;
    bool depends;
    bool programs;
    bool details;
};

constexpr ScopeParts PartsOf(ReadScope scope) {
    constexpr std::array<ScopeParts, 5> kParts = {{
        {true, false, false, false},  // State
        {false, true, false, false},  // Depends
        {true, true, false, false},   // DependsAndState
        {true, true, true, false},    // DependsProgramsAndState
        {true, true, true, true},     // All
    }};
    return kParts[static_cast<std::size_t>(scope)];
}

// The status, the run key and the reasons: what a pause or resume changes.
void ReadState(ServiceRecord &record) {
    int value = 0;
    if (TLIBServiceStatusGet(record.name.c_str(), &value) >= 0) {
        record.status = value;
    }
    if (TLIBServicecfgRunKeyGet(record.name.c_str(), &value) >= 0) {
        record.runKey = value;
    }
    record.pauseReasons = ReadList(record.name, TLIB_SERVICECFG_PAUSE_REASON);
}

void ReadPrograms(ServiceRecord &record) {
    record.initJobs = ReadList(record.name, TLIB_SERVICECFG_UPSTART_JOB);
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        const std::string hook = ActionHook(record.name, static_cast<int>(i + 1));
        if (!hook.empty()) {
            record.hooks.push_back({kActions[i], SplitHook(hook).program});
        }
    }
}

void ReadDetails(ServiceRecord &record) {
    record.supported = TLIBServiceIsSupport(record.name.c_str()) > 0;
    record.shares = ReadList(record.name, TLIB_SERVICECFG_SHARE);
    record.volumes = ReadList(record.name, TLIB_SERVICECFG_VOLUME);
}

}  // namespace

ServiceRecord ReadService(const std::string &name, ReadScope scope) {
    const ScopeParts parts = PartsOf(scope);
    ServiceRecord record;
    record.name = name;
    if (parts.state) {
        ReadState(record);
    }
    if (parts.depends) {
        record.depends = ReadList(name, TLIB_SERVICECFG_DEPEND);
    }
    if (parts.programs) {
        ReadPrograms(record);
    }
    if (parts.details) {
        ReadDetails(record);
    }
    return record;
}

std::vector<ServiceRecord> ReadServices(const std::vector<std::string> &names, ReadScope scope) {
    std::vector<ServiceRecord> records(names.size());
    const std::size_t threads = ReaderThreads(names.size());
    auto readShare = [&](std::size_t share) {
        for (std::size_t i = share; i < names.size(); i += threads) {
            records[i] = ReadService(names[i], scope);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t share = 1; share < threads; ++share) {
        helpers.emplace_back(readShare, share);
    }
    readShare(0);
    for (std::thread &helper : helpers) {
        helper.join();
    }
    return records;
}

}  // namespace teskcli
