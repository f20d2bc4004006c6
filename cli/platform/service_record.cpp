#include "platform/service_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/walk_reads.h"
#include "teskcore.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// The action codes of the platform's hooks, with their words.
constexpr std::array<const char *, 6> kActions = {"start", "restart", "reload",
                                                  "stop",  "pause",   "resume"};

std::vector<std::string> ReadList(const std::string &name, int category) {
    return ReadServiceList(name, category).value_or(std::vector<std::string>{});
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
    bool listing;  // status and pause reasons
    bool runKey;
    bool depends;
    bool programs;
    bool shares;
    bool package;
    bool details;
};

constexpr ScopeParts PartsOf(ReadScope scope) {
    constexpr std::array<ScopeParts, 5> kParts = {{
        {false, false, true, false, false, false, false},  // Depends
        {true, false, true, false, false, false, false},   // DependsAndListing
        {true, true, true, true, true, false, false},      // Findings
        {true, true, true, true, true, true, false},       // FindingsAndPackage
        {true, true, true, true, true, false, true},       // All
    }};
    return kParts[static_cast<std::size_t>(scope)];
}

// The status and the reasons: what a pause or resume changes, and list shows.
void ReadListing(ServiceRecord &record) {
    record.status = ReadStatus(record.name);
    record.pauseReasons = ReadPauseReasons(record.name);
}

void ReadRunKeyOf(ServiceRecord &record) { record.runKey = ReadRunKey(record.name); }

// A hook's program as the platform resolves it, asked once per hook text:
// many services share one hook.
std::string HookProgram(const std::string &hook) {
    thread_local std::unordered_map<std::string, std::string> programs;
    auto found = programs.find(hook);
    if (found == programs.end()) {
        found = programs.emplace(hook, SplitHook(hook).program).first;
    }
    return found->second;
}

// The actions whose hooks are read: those the platform says have one, else
// every action.
std::vector<int> ActionsToRead(const std::string &name) {
    if (std::optional<std::vector<int>> hooked = HookedActions(name)) {
        return *std::move(hooked);
    }
    return {1, 2, 3, 4, 5, 6};
}

void ReadPrograms(ServiceRecord &record) {
    record.initJobs = ReadList(record.name, TLIB_SERVICECFG_UPSTART_JOB);
    for (const int action : ActionsToRead(record.name)) {
        const std::string hook = ActionHook(record.name, action);
        if (!hook.empty()) {
            record.hooks.push_back(
                {kActions[static_cast<std::size_t>(action - 1)], HookProgram(hook)});
        }
    }
}

// The flag first: most services are no package, and then one call tells.
void ReadPackage(ServiceRecord &record) {
    record.addOnPackage = TESKServiceIsPackage(record.name.c_str()) != 0 &&
                          TLIBServiceIsSupport(record.name.c_str()) != 0;
}

void ReadDetails(ServiceRecord &record) {
    record.supported = TLIBServiceIsSupport(record.name.c_str()) > 0;
    record.volumes = ReadList(record.name, TLIB_SERVICECFG_VOLUME);
}

}  // namespace

std::optional<int> ReadRunKey(const std::string &name) {
    int value = 0;
    if (TLIBServicecfgRunKeyGet(name.c_str(), &value) < 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ReadStatus(const std::string &name) {
    int value = 0;
    if (TLIBServiceStatusGet(name.c_str(), &value) < 0) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> ReadPauseReasons(const std::string &name) {
    return ReadList(name, TLIB_SERVICECFG_PAUSE_REASON);
}

ServiceRecord ReadService(const std::string &name, ReadScope scope) {
    const ScopeParts parts = PartsOf(scope);
    ServiceRecord record;
    record.name = name;
    if (parts.listing) {
        ReadListing(record);
    }
    if (parts.runKey) {
        ReadRunKeyOf(record);
    }
    if (parts.depends) {
        record.depends = ReadList(name, TLIB_SERVICECFG_DEPEND);
    }
    if (parts.programs) {
        ReadPrograms(record);
    }
    if (parts.shares) {
        record.shares = ReadList(name, TLIB_SERVICECFG_SHARE);
    }
    if (parts.package) {
        ReadPackage(record);
    }
    if (parts.details) {
        ReadDetails(record);
    }
    return record;
}

namespace {

// `work(share, shares)` on the reader threads for `services` services, the
// calling thread taking share 0 (unobserved: these are the tool's reads).
template <typename Work>
void OnReaderThreads(std::size_t services, const Work &work) {
    const std::size_t threads = ReaderThreads(services);
    std::vector<std::thread> helpers;
    for (std::size_t share = 1; share < threads; ++share) {
        helpers.emplace_back(work, share, threads);
    }
    {
        const ToolsOwnReads own;
        work(0, threads);
    }
    for (std::thread &helper : helpers) {
        helper.join();
    }
}

// Each of `names` read into its place, on the reader threads.
template <typename Record, typename Read>
std::vector<Record> ReadEach(const std::vector<std::string> &names, const Read &read) {
    std::vector<Record> records(names.size());
    OnReaderThreads(names.size(), [&](std::size_t share, std::size_t shares) {
        for (std::size_t i = share; i < names.size(); i += shares) {
            records[i] = read(names[i]);
        }
    });
    return records;
}

}  // namespace

std::vector<ServiceRecord> ReadServices(const std::vector<std::string> &names, ReadScope scope) {
    return ReadEach<ServiceRecord>(
        names, [scope](const std::string &name) { return ReadService(name, scope); });
}

namespace {

// Each wanted name with its places among the wanted (a name may be given twice).
using WantedPlaces = std::unordered_map<std::string_view, std::vector<std::size_t>>;

// Whether the service's dependencies name any wanted one: asked of the
// platform for a single name, so that nothing is copied out for the many
// services that do not name it.
bool NamesAny(const std::string &service, const std::vector<std::string> &wanted,
              const WantedPlaces &places) {
    if (wanted.size() == 1) {
        return TLIBServicecfgInfoFind(service.c_str(), wanted.front().c_str(),
                                      TLIB_SERVICECFG_DEPEND) == 1;
    }
    const std::vector<std::string> depends = ReadList(service, TLIB_SERVICECFG_DEPEND);
    return std::any_of(depends.begin(), depends.end(),
                       [&](const std::string &depend) { return places.contains(depend); });
}

}  // namespace

std::vector<std::vector<std::string>> ReadDependents(const std::vector<std::string> &names,
                                                     const std::vector<std::string> &wanted) {
    WantedPlaces places;
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        places[wanted[k]].push_back(k);
    }
    // Bytes, not bools: the reader threads write neighbouring entries.
    const std::vector<std::uint8_t> naming =
        ReadEach<std::uint8_t>(names, [&](const std::string &name) -> std::uint8_t {
            return NamesAny(name, wanted, places) ? 1 : 0;
        });
    std::vector<std::vector<std::string>> dependents(wanted.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (naming[i] == 0) {
            continue;
        }
        // The names the service lists decide, matched whole and counted as
        // often as they stand: the platform's yes only picks it out.
        for (const std::string &depend : ReadList(names[i], TLIB_SERVICECFG_DEPEND)) {
            const auto found = places.find(depend);
            if (found == places.end()) {
                continue;
            }
            for (const std::size_t k : found->second) {
                dependents[k].push_back(names[i]);
            }
        }
    }
    return dependents;
}

const std::vector<std::string> &ServiceListing::PauseReasons() const {
    static const std::vector<std::string> kNone;
    return pauseReasons ? *pauseReasons : kNone;
}

std::vector<ServiceListing> ReadListings(const std::vector<std::string> &names) {
    return ReadEach<ServiceListing>(names, [](const std::string &name) {
        ServiceListing listing{.status = ReadStatus(name), .pauseReasons = nullptr};
        if (std::vector<std::string> reasons = ReadPauseReasons(name); !reasons.empty()) {
            listing.pauseReasons =
                std::make_unique<const std::vector<std::string>>(std::move(reasons));
        }
        return listing;
    });
}

bool AnyService(const std::vector<std::string> &names,
                const std::function<bool(const std::string &)> &test) {
    std::atomic<bool> found{false};
    OnReaderThreads(names.size(), [&](std::size_t share, std::size_t shares) {
        for (std::size_t i = share; i < names.size() && !found.load(std::memory_order_relaxed);
             i += shares) {
            if (test(names[i])) {
                found.store(true, std::memory_order_relaxed);
            }
        }
    });
    return found;
}

bool ListHolds(const std::string &service, int category, const std::string &entry) {
    if (TLIBServicecfgInfoFind(service.c_str(), entry.c_str(), category) != 1) {
        return false;
    }
    const std::vector<std::string> entries = ReadList(service, category);
    return std::ranges::find(entries, entry) != entries.end();
}

std::vector<std::string> ServicesListing(const std::vector<std::string> &names, int category,
                                         const std::string &entry) {
    // Bytes, not bools: the reader threads write neighbouring entries.
    const std::vector<std::uint8_t> listing =
        ReadEach<std::uint8_t>(names, [&](const std::string &name) -> std::uint8_t {
            return ListHolds(name, category, entry) ? 1 : 0;
        });
    std::vector<std::string> services;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (listing[i] != 0) {
            services.push_back(names[i]);
        }
    }
    return services;
}

std::vector<std::vector<std::string>> ReadLists(const std::vector<std::string> &names,
                                                int category) {
    return ReadEach<std::vector<std::string>>(
        names, [category](const std::string &name) { return ReadList(name, category); });
}

std::vector<std::optional<int>> ReadStatuses(const std::vector<std::string> &names) {
    return ReadEach<std::optional<int>>(names, ReadStatus);
}

std::vector<std::string> UnreadableServices(const std::vector<std::string> &names) {
    const PlatformErrorKept kept;
    const std::vector<std::optional<int>> statuses = ReadStatuses(names);
    std::vector<std::string> unreadable;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!statuses[i]) {
            unreadable.push_back(names[i]);
        }
    }
    return unreadable;
}

}  // namespace teskcli
