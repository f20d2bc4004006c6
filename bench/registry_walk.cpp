// The walk a type's dry run makes through the stand-in, on one thread: the
// listing, then for each service TESKServiceListByType's reads (whether it is
// supported, whether it is an add-on package, whether it is IP sensitive),
// beside the floor of the same walk: every file opened, read once and closed.
// A first walk meets files no read has seen yet (the dry run of a fresh
// process); a later walk meets them cached.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "list_owner.h"
#include "scratch_root.h"
#include "teskcore.h"
#include "teskservice.h"

namespace {

constexpr int kServices = 10000;
// Folders of the registry made before the timing, one per first walk: a
// folder put in place of services/ is one no read of this process has met.
constexpr int kFirstWalks = 8;  // as many as the folders below
constexpr int kIpSensitiveEvery = 64;

std::string ServiceText(int index) {
    std::string text = "[service]\nsupported = yes\nstatus = 1\nrunkey = 1\n[attributes]\n";
    text += index % kIpSensitiveEvery == 0 ? "ip_sensitive = yes\n" : "ip_sensitive = no\n";
    text += "[upstart_job]\nsvc" + std::to_string(index) + "d\n";
    return text;
}

class WalkRoot : public ScratchRoot {
public:
    WalkRoot()
        : ScratchRoot("bench-walk", {"services", "fresh0", "fresh1", "fresh2", "fresh3", "fresh4",
                                     "fresh5", "fresh6", "fresh7"}) {
        for (int i = 0; i < kServices; ++i) {
            names_.push_back("svc" + std::to_string(i));
            const std::string text = ServiceText(i);
            WriteFile("services/" + names_.back(), text);
            for (int copy = 0; copy < kFirstWalks; ++copy) {
                WriteFile("fresh" + std::to_string(copy) + "/" + names_.back(), text);
            }
        }
    }

    const std::vector<std::string> &names() const { return names_; }

    // Puts the next fresh copy of the registry in place of services/.
    bool PutFreshCopy() {
        if (used_ == kFirstWalks) {
            return false;
        }
        const std::string gone = Path("gone" + std::to_string(used_));
        const std::string fresh = Path("fresh" + std::to_string(used_++));
        return rename(Path("services").c_str(), gone.c_str()) == 0 &&
               rename(fresh.c_str(), Path("services").c_str()) == 0;
    }

private:
    std::vector<std::string> names_;
    int used_ = 0;
};

WalkRoot &Root() {
    static WalkRoot root;
    return root;
}

// What TESKServiceListByType(SERVICE_TYPE_IP_SENS) asks of each service.
int WalkOnce() {
    ListOwner services;
    if (!services.Allocate() || TLIBServiceEnum(services.handle()) < 0) {
        return -1;
    }
    int found = 0;
    for (int i = 0; i < services.count(); ++i) {
        const char *name = TLIBCSzListGet(services.get(), i);
        found += TLIBServiceIsSupport(name) == 1 && TESKServiceIsPackage(name) == 0 &&
                 TESKServiceIsIPSensitive(name) == 1;
    }
    return found;
}

void CountServices(benchmark::State &state) {
    state.SetItemsProcessed(state.iterations() * kServices);
}

void BM_FirstWalk(benchmark::State &state) {
    Root().Use();
    for (auto _ : state) {
        state.PauseTiming();
        if (!Root().PutFreshCopy()) {
            state.SkipWithError("no fresh copy of the registry left");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(WalkOnce());
    }
    CountServices(state);
}

void BM_CachedWalk(benchmark::State &state) {
    Root().Use();
    WalkOnce();
    WalkOnce();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WalkOnce());
    }
    CountServices(state);
}

void BM_FloorWalk(benchmark::State &state) {
    const std::vector<std::string> &names = Root().names();
    const int services = open(Root().Path("services").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::array<char, 4096> buffer{};
    for (auto _ : state) {
        for (const std::string &name : names) {
            const int fd = openat(services, name.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
            close(fd);
        }
    }
    close(services);
    CountServices(state);
}

BENCHMARK(BM_FloorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstWalk)->Iterations(kFirstWalks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
