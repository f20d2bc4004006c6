// TESKServiceListByType(SERVICE_TYPE_APP) on the stand-in, over a registry in
// a temporary root, beside the floor of the same run: reading every service
// file of that registry once (open, read, close).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>

#include "list_by_type_registry.h"
#include "scratch_root.h"
#include "teskcore.h"
#include "teskservice.h"

namespace {

// One registry of service files in a temporary root, removed at exit.
class BenchRoot : public ScratchRoot {
public:
    explicit BenchRoot(int size) : ScratchRoot("bench") {
        for (int i = 0; i < size; ++i) {
            WriteService(MakeBenchService(i));
        }
    }

    const std::vector<std::string> &files() const { return files_; }

private:
    void WriteService(const BenchService &service) {
        const std::string file = Path("services/" + service.name);
        // The stream closes when this function returns, so each file is complete on disk before
        // the next one is written.
        std::ofstream out(file);
        // The text ends inside [attributes], so the pairs written by the loop below land in that
        // section.
        out << "[service]\nsupported = " << (service.supported ? "yes" : "no")
            << "\nstatus = 1\nrunkey = 1\n\n[attributes]\n";
        for (const auto &[key, value] : service.attributes) {
            out << key << " = " << value << "\n";
        }
        // The leading blank line closes the attributes; service 8 gets the job line "svc00008d".
        out << "\n[upstart_job]\n" << service.name << "d\n";
        files_.push_back(file);
    }

    std::vector<std::string> files_;
};

// Builds a registry the first time its size is asked for and keeps it until exit, so both
// benchmarks share the same files. The map owns each root through a pointer, and a returned
// reference stays valid when another size is added.
const BenchRoot &RootOfSize(int size) {
    static std::map<int, std::unique_ptr<BenchRoot>> roots;
    auto &root = roots[size];
    if (!root) {
        root = std::make_unique<BenchRoot>(size);
    }
    return *root;
}

void BM_ListByTypeAppOnStandin(benchmark::State &state) {
    const BenchRoot &root = RootOfSize(static_cast<int>(state.range(0)));
    // The roots of 1000 and 10000 services can exist together, so each run selects its own before
    // the first library call.
    root.Use();
    int listed = 0;
    for (auto _ : state) {
        // A new list for each pass keeps results from piling up; its allocation and release are
        // part of the measured time.
        SzList *out = TLIBCSzListAlloc(1024);
        listed = TESKServiceListByType(SERVICE_TYPE_APP, &out);
        benchmark::DoNotOptimize(listed);
        TLIBCSzListFree(out);
    }
    // Only the last pass is checked, after the timing.
    if (listed < 0) {
        state.SkipWithError("TESKServiceListByType failed");
    }
    state.counters["listed"] = listed;
}

// The floor: every service file of the registry opened, read and closed once.
void BM_ReadEveryServiceFileOnce(benchmark::State &state) {
    const BenchRoot &root = RootOfSize(static_cast<int>(state.range(0)));
    char buffer[4096];
    for (auto _ : state) {
        size_t bytes = 0;
        for (const std::string &file : root.files()) {
            const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                state.SkipWithError("open failed");
                return;
            }
            // Each file is far shorter than the buffer, so one read takes its text and a second
            // returns 0 to end the loop; an error ends it too.
            for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
                bytes += static_cast<size_t>(got);
            }
            close(fd);
        }
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_ReadEveryServiceFileOnce)
    ->Arg(kBenchSizes[0])
    ->Arg(kBenchSizes[1])
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListByTypeAppOnStandin)
    ->Arg(kBenchSizes[0])
    ->Arg(kBenchSizes[1])
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
