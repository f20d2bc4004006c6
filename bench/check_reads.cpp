// The platform reads that `teskservice check` makes for each service, on the
// stand-in, over a registry of cached files in a temporary root: the price of
// each kind of call, of the whole set for one service on one and on four
// threads (as the tool's readers run), and beside them the floor of one
// service: its file opened, read and closed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "list_owner.h"
#include "scratch_root.h"
#include "teskcore.h"
#include "teskservice.h"

namespace {

// The shape of bench/tool_vs_floor.py's registry: one service in 64 with a
// restart hook, one in 100 with a share, chains of 10.
constexpr int kServices = 10000;
constexpr int kHookEvery = 64;
constexpr int kShareEvery = 100;
constexpr int kChain = 10;
constexpr int kActions = 6;

std::string ServiceText(int index) {
    std::string text = "[service]\nstatus = 1\n";
    if (index % kHookEvery == 0) {
        text += "[attributes]\nip_sensitive = yes\n[hooks]\nrestart = hooks/restart.sh\n";
    }
    if (index % kShareEvery == 1) {
        text += "[share]\nBenchShare\n";
    }
    if (index % kChain != 0) {
        text += "[depend]\nsvc" + std::to_string(index - 1) + "\n";
    }
    return text;
}

class CheckRoot : public ScratchRoot {
public:
    CheckRoot() : ScratchRoot("bench-check", {"services", "hooks"}) {
        WriteFile("hooks/restart.sh", "#!/bin/sh\nexit 0\n");
        for (int i = 0; i < kServices; ++i) {
            names_.push_back("svc" + std::to_string(i));
            WriteFile("services/" + names_.back(), ServiceText(i));
        }
    }

    const std::vector<std::string> &names() const { return names_; }

private:
    std::vector<std::string> names_;
};

const CheckRoot &Root() {
    static const CheckRoot root;
    return root;
}

int Status(const char *name) {
    int status = 0;
    return TLIBServiceStatusGet(name, &status);
}

int RunKey(const char *name) {
    int runKey = 0;
    return TLIBServicecfgRunKeyGet(name, &runKey);
}

template <int Category>
int List(const char *name) {
    ListOwner list;
    return list.Allocate() ? TLIBServicecfgInfoGet(name, Category, list.handle()) : -1;
}

template <int Action>
int Hook(const char *name) {
    std::array<char, kHookBufferBytes> buffer{};
    return TLIBServicecfgActionHookGet(name, Action, buffer.data(),
                                       static_cast<int>(buffer.size()));
}

int AllHooks(const char *name) {
    return Hook<1>(name) + Hook<2>(name) + Hook<3>(name) + Hook<4>(name) + Hook<5>(name) +
           Hook<6>(name);
}

// Every read of one service, in the order the tool makes them.
int Everything(const char *name) {
    return Status(name) + List<TLIB_SERVICECFG_PAUSE_REASON>(name) + RunKey(name) +
           List<TLIB_SERVICECFG_DEPEND>(name) + List<TLIB_SERVICECFG_UPSTART_JOB>(name) +
           AllHooks(name) + List<TLIB_SERVICECFG_SHARE>(name) + TESKServiceIsPackage(name);
}
constexpr int kCallsOfEverything = 13;

// Each thread walks the registry from its own place, one service per
// iteration; `calls` platform calls each.
template <int (*Read)(const char *), int Calls>
void BM_Read(benchmark::State &state) {
    const std::vector<std::string> &names = Root().names();
    std::size_t next = static_cast<std::size_t>(state.thread_index()) * names.size() / 4;
    for (const std::string &name : names) {
        benchmark::DoNotOptimize(Read(name.c_str()));  // every file read, so cached
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Read(names[next].c_str()));
        next = (next + 1) % names.size();
    }
    state.SetItemsProcessed(state.iterations() * Calls);
}

// The floor of one service: its file opened, read and closed.
void BM_ReadServiceFile(benchmark::State &state) {
    const std::vector<std::string> &names = Root().names();
    const int services = open(Root().Path("services").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::array<char, 4096> buffer{};
    std::size_t next = 0;
    for (auto _ : state) {
        const int fd = openat(services, names[next].c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
        close(fd);
        next = (next + 1) % names.size();
    }
    close(services);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ReadServiceFile);
BENCHMARK(BM_Read<Status, 1>)->Name("BM_Read/status");
BENCHMARK(BM_Read<RunKey, 1>)->Name("BM_Read/run_key");
BENCHMARK(BM_Read<List<TLIB_SERVICECFG_PAUSE_REASON>, 1>)->Name("BM_Read/pause_reasons");
BENCHMARK(BM_Read<List<TLIB_SERVICECFG_DEPEND>, 1>)->Name("BM_Read/depends");
BENCHMARK(BM_Read<Hook<2>, 1>)->Name("BM_Read/restart_hook");
BENCHMARK(BM_Read<AllHooks, kActions>)->Name("BM_Read/six_hooks");
BENCHMARK(BM_Read<TESKServiceIsPackage, 1>)->Name("BM_Read/is_package");
BENCHMARK(BM_Read<Everything, kCallsOfEverything>)
    ->Name("BM_Read/everything_check_reads")
    ->Threads(1)
    ->Threads(4);

}  // namespace

BENCHMARK_MAIN();
