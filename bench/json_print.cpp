// The tool's JSON printer on the trees of list and show at 10,000 and
// 100,000 services, beside the JSON library's own compact printer of the
// same tree: the library's is the floor of walking the tree, ours adds only
// the one-line separators and the escapes of names that are bytes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "output/json.h"

namespace {

using Value = teskcli::Json::Value;

// One service in 64 is paused for two reasons and one in 100 has a name
// that needs escapes, as a registry of an appliance may hold.
Value ListRow(std::size_t index) {
    std::string name = "svc" + std::to_string(index);
    if (index % 100 == 7) {
        name += "\"quoted\\";
    }
    const bool paused = index % 64 == 0;
    Value reasons = Value::array();
    if (paused) {
        reasons.push_back("Bench");
        reasons.push_back("Backup window");
    }
    Value status = Value::object();
    status["value"] = paused ? 8 : 1;
    status["meaning"] = paused ? "paused" : "running";
    Value row = Value::object();
    row["name"] = std::move(name);
    row["status"] = std::move(status);
    row["pause_reasons"] = std::move(reasons);
    return row;
}

// list --json: the names, and a row of each.
Value ListTree(std::size_t services) {
    Value names = Value::array();
    Value table = Value::array();
    for (std::size_t i = 0; i < services; ++i) {
        Value row = ListRow(i);
        names.push_back(row["name"]);
        table.push_back(std::move(row));
    }
    Value result = Value::object();
    result["code"] = nullptr;
    result["changed"] = false;
    result["services"] = std::move(names);
    result["table"] = std::move(table);
    return result;
}

// show of every service: a deeper row with lists and numbers.
Value ShowTree(std::size_t services) {
    Value shown = Value::array();
    for (std::size_t i = 0; i < services; ++i) {
        Value row = ListRow(i);
        row["supported"] = true;
        row["run_key"] = static_cast<std::int64_t>(i % 7) - 1;
        row["depends"] = Value::array({"svc" + std::to_string(i / 10 * 10)});
        row["shares"] = Value::array();
        row["hooks"] = Value::object({{"restart", "hooks/restart.sh"}});
        shown.push_back(std::move(row));
    }
    return Value::object({{"services", std::move(shown)}});
}

template <Value (*Tree)(std::size_t)>
void ToolPrinter(benchmark::State &state) {
    const teskcli::Json tree(Tree(static_cast<std::size_t>(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string printed = tree.Dump();
        bytes = printed.size();
        benchmark::DoNotOptimize(printed.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

template <Value (*Tree)(std::size_t)>
void LibraryPrinter(benchmark::State &state) {
    const Value tree = Tree(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string printed = tree.dump();
        bytes = printed.size();
        benchmark::DoNotOptimize(printed.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

constexpr auto kUnit = benchmark::kMillisecond;

BENCHMARK_TEMPLATE(ToolPrinter, ListTree)->Arg(10000)->Arg(100000)->Unit(kUnit);
BENCHMARK_TEMPLATE(LibraryPrinter, ListTree)->Arg(10000)->Arg(100000)->Unit(kUnit);
BENCHMARK_TEMPLATE(ToolPrinter, ShowTree)->Arg(10000)->Arg(100000)->Unit(kUnit);
BENCHMARK_TEMPLATE(LibraryPrinter, ShowTree)->Arg(10000)->Arg(100000)->Unit(kUnit);

}  // namespace

BENCHMARK_MAIN();
