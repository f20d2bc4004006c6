// TESKServiceSortStartList in memory on the stand-in's string lists (hashed
// Find), with every dependency read answered from a table in this program
// instead of the registry's files: the sort's own cost, free of file reads
// and of the double's deliberately plain lists.
#include <cstdlib>
#include <cstring>

#include "sort_start_list_bench.h"

namespace {

// The dependencies of service i at index i: a read finds its row from the
// number in the name ("svc000042"), as a registry keyed by name would find
// its file, without a lookup of its own that the sort would be charged for.
const SortBenchGraph *gGraph = nullptr;

const std::vector<std::string> *DependsOf(const char *name) {
    if (gGraph == nullptr || std::strncmp(name, "svc", 3) != 0) {
        return nullptr;
    }
    const size_t index = std::strtoul(name + 3, nullptr, 10);
    if (index >= gGraph->names.size() || gGraph->names[index] != name) {
        return nullptr;
    }
    return &gGraph->depends[index];
}

}  // namespace

// Takes the place of the stand-in's own definition: the library binds to it
// through the dynamic linker, since the program comes first in the lookup.
extern "C" int TLIBServicecfgInfoGet(const char *name, int category, SzList **ppList) {
    const std::vector<std::string> *depends = DependsOf(name);
    if (category != TLIB_SERVICECFG_DEPEND || depends == nullptr) {
        return -1;
    }
    for (const std::string &depend : *depends) {
        if (TLIBCSzListPush(ppList, depend.c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}

namespace {

void BM_SortStartListInMemory(benchmark::State &state) {
    const SortBenchGraph graph = MakeSortBenchGraph(static_cast<int>(state.range(0)));
    gGraph = &graph;
    TimeSort(state, graph, [&] {
        SzList *list = TLIBCSzListAlloc(1024);
        for (const std::string &name : graph.names) {
            TLIBCSzListPush(&list, name.c_str());
        }
        return list;
    });
    gGraph = nullptr;
}

TESK_SORT_BENCHMARK(BM_SortStartListInMemory);
TESK_SORT_BENCHMARK(BM_TsortOnSameGraph);

}  // namespace

BENCHMARK_MAIN();
