// TESKServiceSortStartList through the stand-in's registry: one service file
// per service in a temporary root, each dependency list read through the
// stand-in (one stat per read once its parsed files are cached). The whole
// registry is sorted, and its first service alone, whose walk runs through
// most of the registry outside the list.
#include <chrono>
#include <thread>

#include "scratch_root.h"
#include "sort_start_list_bench.h"

namespace {

// A registry of the graph in a fresh root, TESK_ROOT pointing at it while it
// lives.
class BenchRoot : public ScratchRoot {
public:
    explicit BenchRoot(const SortBenchGraph &graph) : ScratchRoot("sort-bench") {
        for (size_t i = 0; i < graph.names.size(); ++i) {
            std::string text = "[service]\nstatus = 1\n\n[depend]\n";
            for (const std::string &depend : graph.depends[i]) {
                text += depend + '\n';
            }
            WriteFile("services/" + graph.names[i], text);
        }
        // The stand-in does not reuse a parse of a file changed in the last
        // 50 ms; let the newest files age past that.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
};

void BM_SortStartListOnStandinRegistry(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    const BenchRoot root(graph);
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
    TimeOneServiceSort(state, graph);
}

TESK_SORT_BENCHMARK(BM_SortStartListOnStandinRegistry);
TESK_SORT_BENCHMARK(BM_SortOneServiceOnStandinRegistry);
TESK_SORT_BENCHMARK(BM_TsortOnSameGraph);

}  // namespace

BENCHMARK_MAIN();
