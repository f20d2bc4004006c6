// TESKServiceSortStartList in memory on the stand-in's string lists (hashed
// Find), with every dependency read answered from a table in this program
// instead of the registry's files: the sort's own cost, free of file reads
// and of the double's deliberately plain lists.
#include <unordered_map>

#include "sort_start_list_bench.h"

namespace {

std::unordered_map<std::string, std::vector<std::string>> gDepends;

}  // namespace

// Takes the place of the stand-in's own definition: the library binds to it
// through the dynamic linker, since the program comes first in the lookup.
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

void BM_SortStartListInMemory(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    gDepends.clear();
    for (size_t i = 0; i < graph.names.size(); ++i) {
        gDepends[graph.names[i]] = graph.depends[i];
    }
    TimeSort(state, graph, [&] {
        SzList *list = TLIBCSzListAlloc(1024);
        for (const std::string &name : graph.names) {
            TLIBCSzListPush(&list, name.c_str());
        }
        return list;
    });
    gDepends.clear();
}

TESK_SORT_BENCHMARK(BM_SortStartListInMemory);
TESK_SORT_BENCHMARK(BM_TsortOnSameGraph);

}  // namespace

BENCHMARK_MAIN();
