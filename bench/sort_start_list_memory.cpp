// TESKServiceSortStartList in memory on the stand-in's string lists (hashed
// Find), with every dependency read answered from a table in this program
// instead of the registry's files, beside the system's tsort on the same
// graph: the sort's own cost, free of file reads and of the double's
// deliberately plain lists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "sort_start_list_graph.h"
#include "teskcore.h"
#include "teskservice.h"

namespace {

std::unordered_map<std::string, std::vector<std::string>> gDepends;

}  // namespace

// Takes the place of the stand-in's own definition for the library, which
// calls it through the dynamic linker.
extern "C" int TLIBServicecfgInfoGet(const char *name, int category, SzList **ppList) {
    const auto found = gDepends.find(name);
    if (category != TLIB_SERVICECFG_DEPEND || found == gDepends.end()) {
        return -1;
    }
    for (const std::string &depend : found->second) {
        if (TLIBCSzListPush(ppList, depend.c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}

namespace {

SzList *NewNameList(const SortBenchGraph &graph) {
    SzList *list = TLIBCSzListAlloc(1024);
    for (const std::string &name : graph.names) {
        TLIBCSzListPush(&list, name.c_str());
    }
    return list;
}

void BM_SortStartListInMemory(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    gDepends.clear();
    for (size_t i = 0; i < graph.names.size(); ++i) {
        gDepends[graph.names[i]] = graph.depends[i];
    }
    for (auto _ : state) {
        state.PauseTiming();
        SzList *list = NewNameList(graph);
        state.ResumeTiming();
        if (TESKServiceSortStartList(&list) != 0) {
            state.SkipWithError("the sort failed");
        }
        state.PauseTiming();
        TLIBCSzListFree(list);
        state.ResumeTiming();
    }
    state.counters["services"] = static_cast<double>(state.range(0));
    gDepends.clear();
}

void BM_TsortOnSameGraph(benchmark::State &state) {
    const std::string path = "/tmp/tesk-sort-bench-memory-" + std::to_string(state.range(0)) + ".txt";
    WriteTsortInput(MakeSortBenchGraph(static_cast<int>(state.range(0))), path);
    for (auto _ : state) {
        if (!RunTsort(path)) {
            state.SkipWithError("tsort could not be run");
        }
    }
    std::remove(path.c_str());
}

BENCHMARK(BM_SortStartListInMemory)
    ->Arg(kSortBenchSizes[0])->Arg(kSortBenchSizes[1])->Arg(kSortBenchSizes[2])
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TsortOnSameGraph)
    ->Arg(kSortBenchSizes[0])->Arg(kSortBenchSizes[1])->Arg(kSortBenchSizes[2])
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
