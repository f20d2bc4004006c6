// What the start-order sort benchmarks share: the graph (the same services
// with the same dependencies on every platform and for tsort), the timed
// sorts of the whole registry and of its first service alone, and the
// system's tsort on the same graph as the baseline of each run.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "teskcore.h"
#include "teskservice.h"

extern char **environ;

struct SortBenchGraph {
    std::vector<std::string> names;                 // in name order, as enumerated
    std::vector<std::vector<std::string>> depends;  // per service, in stored order
};

inline constexpr int kSortBenchSizes[] = {1000, 10000, 100000};

// Service i depends on three distinct random services of higher number (fewer
// at the end), so the graph is acyclic and a walk in name order runs deep.
inline SortBenchGraph MakeSortBenchGraph(int size) {
    SortBenchGraph graph;
    std::mt19937 random(20261222);
    for (int i = 0; i < size; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "svc%06d", i);
        graph.names.emplace_back(name);
    }
    graph.depends.resize(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i) {
        std::vector<int> chosen;
        const int available = size - 1 - i;
        while (static_cast<int>(chosen.size()) < std::min(3, available)) {
            const int pick = std::uniform_int_distribution<int>(i + 1, size - 1)(random);
            if (std::find(chosen.begin(), chosen.end(), pick) == chosen.end()) {
                chosen.push_back(pick);
            }
        }
        for (const int pick : chosen) {
            graph.depends[static_cast<size_t>(i)].push_back(graph.names[static_cast<size_t>(pick)]);
        }
    }
    return graph;
}

// True when the list holds every service once, each after all that it
// depends on: the benchmark measures a sort that did its work.
inline bool IsSortBenchStartOrder(const SortBenchGraph &graph, SzList *list) {
    std::unordered_map<std::string, int> position;
    for (int i = 0; i < list->count; ++i) {
        position.emplace(TLIBCSzListGet(list, i), i);
    }
    if (list->count != static_cast<int>(graph.names.size()) ||
        position.size() != graph.names.size()) {
        return false;
    }
    for (size_t i = 0; i < graph.names.size(); ++i) {
        const auto service = position.find(graph.names[i]);
        for (const std::string &depend : graph.depends[i]) {
            const auto before = position.find(depend);
            if (service == position.end() || before == position.end() ||
                before->second > service->second) {
                return false;
            }
        }
    }
    return true;
}

// Times the sort of a fresh list from makeList; making and freeing the list
// are not timed. The first sort is checked with `isSorted`, untimed.
inline void TimeCheckedSort(benchmark::State &state, const std::function<SzList *()> &makeList,
                            const std::function<bool(SzList *)> &isSorted) {
    SzList *checked = makeList();
    const bool sorted = TESKServiceSortStartList(&checked) == 0 && isSorted(checked);
    TLIBCSzListFree(checked);
    if (!sorted) {
        state.SkipWithError("the sort did not give a start order");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        SzList *list = makeList();
        state.ResumeTiming();
        benchmark::DoNotOptimize(TESKServiceSortStartList(&list));
        state.PauseTiming();
        TLIBCSzListFree(list);
        state.ResumeTiming();
    }
}

// Times the sort of a fresh list of every name in name order.
inline void TimeSort(benchmark::State &state, const SortBenchGraph &graph,
                     const std::function<SzList *()> &makeList) {
    TimeCheckedSort(state, makeList,
                    [&](SzList *list) { return IsSortBenchStartOrder(graph, list); });
    state.counters["services"] = static_cast<double>(graph.names.size());
}

// The number of services that the walk from graph.names[0] reaches, itself
// included.
inline int ReachedFromFirst(const SortBenchGraph &graph) {
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < graph.names.size(); ++i) {
        index.emplace(graph.names[i], i);
    }
    std::vector<bool> reached(graph.names.size(), false);
    std::vector<size_t> pending{0};
    reached[0] = true;
    int count = 1;
    while (!pending.empty()) {
        const size_t service = pending.back();
        pending.pop_back();
        for (const std::string &depend : graph.depends[service]) {
            const size_t next = index.at(depend);
            if (!reached[next]) {
                reached[next] = true;
                ++count;
                pending.push_back(next);
            }
        }
    }
    return count;
}

// Times the sort of a list of the first service alone: every service it
// reaches is outside the list and walked through, never placed.
inline void TimeOneServiceSort(benchmark::State &state, const SortBenchGraph &graph) {
    const char *first = graph.names.front().c_str();
    TimeCheckedSort(
        state,
        [&] {
            SzList *list = TLIBCSzListAlloc(1024);
            TLIBCSzListPush(&list, first);
            return list;
        },
        [&](SzList *list) {
            return list->count == 1 && std::string(TLIBCSzListGet(list, 0)) == first;
        });
    state.counters["services"] = static_cast<double>(graph.names.size());
    // A label, not a counter: every benchmark of a program must have the same
    // counters.
    state.SetLabel("reached " + std::to_string(ReachedFromFirst(graph)));
}

// The graph as tsort reads it: "dependency service", one edge per line; a
// service without dependencies as a pair of itself.
inline void WriteTsortInput(const SortBenchGraph &graph, const std::string &path) {
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = 0; i < graph.names.size(); ++i) {
        if (graph.depends[i].empty()) {
            out << graph.names[i] << ' ' << graph.names[i] << '\n';
        }
        for (const std::string &depend : graph.depends[i]) {
            out << depend << ' ' << graph.names[i] << '\n';
        }
    }
}

// Runs the system's tsort on the file, its output discarded; false when it
// could not be run or failed.
inline bool RunTsort(const std::string &path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "tsort";
    std::string input = path;
    char *arguments[] = {program, input.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Wall time of one tsort run, program start included (about a millisecond).
inline void BM_TsortOnSameGraph(benchmark::State &state) {
    char path[] = "/tmp/tesk-sort-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    WriteTsortInput(MakeSortBenchGraph(static_cast<int>(state.range(0))), path);
    for (auto _ : state) {
        if (!RunTsort(path)) {
            state.SkipWithError("tsort could not be run");
            break;
        }
    }
    std::remove(path);
}

#define TESK_SORT_BENCHMARK(function)   \
    BENCHMARK(function)                 \
        ->Arg(kSortBenchSizes[0])       \
        ->Arg(kSortBenchSizes[1])       \
        ->Arg(kSortBenchSizes[2])       \
        ->Unit(benchmark::kMillisecond) \
        ->UseRealTime()
