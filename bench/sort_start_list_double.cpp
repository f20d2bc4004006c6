// TESKServiceSortStartList in memory on the recording double, journal off.
// The double's lists are plain on purpose (every push moves the list, Find
// compares entry by entry), so its figures grow with the square of the size
// and hold far more of the double's own work than of the sort's.
#include "recording_platform.h"
#include "sort_start_list_bench.h"

namespace {

void BM_SortStartListOnDouble(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    platform.Reset();
    platform.SetJournalEnabled(false);
    for (size_t i = 0; i < graph.names.size(); ++i) {
        platform.AddService(graph.names[i]).List(TLIB_SERVICECFG_DEPEND, graph.depends[i]);
    }
    TimeSort(state, graph, [&] { return platform.NewList(graph.names); });
    platform.Reset();
}

TESK_SORT_BENCHMARK(BM_SortStartListOnDouble);
TESK_SORT_BENCHMARK(BM_TsortOnSameGraph);

}  // namespace

BENCHMARK_MAIN();
