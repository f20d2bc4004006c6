// TESKServiceSortStartList in memory, on the recording double with its
// journal off, beside the system's tsort on the same graph.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "recording_platform.h"
#include "sort_start_list_graph.h"
#include "teskservice.h"

namespace {

void FillDouble(const SortBenchGraph &graph) {
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    platform.Reset();
    platform.SetJournalEnabled(false);
    for (size_t i = 0; i < graph.names.size(); ++i) {
        platform.AddService(graph.names[i]).List(TLIB_SERVICECFG_DEPEND, graph.depends[i]);
    }
}

void BM_SortStartListOnDouble(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    FillDouble(graph);
    for (auto _ : state) {
        state.PauseTiming();
        SzList *list = teskdouble::Platform().NewList(graph.names);
        state.ResumeTiming();
        if (TESKServiceSortStartList(&list) != 0) {
            state.SkipWithError("the sort failed");
        }
        state.PauseTiming();
        TLIBCSzListFree(list);
        state.ResumeTiming();
    }
    state.counters["services"] = static_cast<double>(state.range(0));
    teskdouble::Platform().Reset();
}

void BM_TsortOnSameGraph(benchmark::State &state) {
    const std::string path = "/tmp/tesk-sort-bench-" + std::to_string(state.range(0)) + ".txt";
    WriteTsortInput(MakeSortBenchGraph(static_cast<int>(state.range(0))), path);
    for (auto _ : state) {
        if (!RunTsort(path)) {
            state.SkipWithError("tsort could not be run");
        }
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_SortStartListOnDouble)
    ->Arg(kSortBenchSizes[0])->Arg(kSortBenchSizes[1])->Arg(kSortBenchSizes[2])
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TsortOnSameGraph)
    ->Arg(kSortBenchSizes[0])->Arg(kSortBenchSizes[1])->Arg(kSortBenchSizes[2])
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
