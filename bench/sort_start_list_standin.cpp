// TESKServiceSortStartList through the stand-in's registry: one service file
// per service in a temporary root, each dependency list read through the
// stand-in (one stat per read once its parsed files are cached). The whole
// registry is sorted, and its first service alone, whose walk runs through
// most of the registry outside the list.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "sort_start_list_bench.h"

namespace {

namespace fs = std::filesystem;

// A registry of the graph in a fresh root, TESK_ROOT pointing at it while it
// lives.
class BenchRoot {
public:
    explicit BenchRoot(const SortBenchGraph &graph) {
        std::string pattern = (fs::temp_directory_path() / "tesk-sort-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        path_ = pattern;
        fs::create_directory(path_ / "services");
        for (size_t i = 0; i < graph.names.size(); ++i) {
            std::ofstream out(path_ / "services" / graph.names[i], std::ios::trunc);
            out << "[service]\nstatus = 1\n\n[depend]\n";
            for (const std::string &depend : graph.depends[i]) {
                out << depend << '\n';
            }
        }
        setenv("TESK_ROOT", path_.c_str(), 1);
        // The stand-in does not reuse a parse of a file changed in the last
        // 50 ms; let the newest files age past that.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~BenchRoot() {
        unsetenv("TESK_ROOT");
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    BenchRoot(const BenchRoot &) = delete;
    BenchRoot &operator=(const BenchRoot &) = delete;
    bool ok() const { return !path_.empty(); }

private:
    fs::path path_;
};

void BM_SortStartListOnStandinRegistry(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    const BenchRoot root(graph);
    if (!root.ok()) {
        state.SkipWithError("no temporary root");
        return;
    }
    TimeSort(state, graph, [&] {
        SzList *list = TLIBCSzListAlloc(1024);
        for (const std::string &name : graph.names) {
            TLIBCSzListPush(&list, name.c_str());
        }
        return list;
    });
}

void BM_SortOneServiceOnStandinRegistry(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    const BenchRoot root(graph);
    if (!root.ok()) {
        state.SkipWithError("no temporary root");
        return;
    }
    TimeOneServiceSort(state, graph);
}

TESK_SORT_BENCHMARK(BM_SortStartListOnStandinRegistry);
TESK_SORT_BENCHMARK(BM_SortOneServiceOnStandinRegistry);
TESK_SORT_BENCHMARK(BM_TsortOnSameGraph);

}  // namespace

BENCHMARK_MAIN();
