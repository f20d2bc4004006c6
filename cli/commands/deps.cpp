// deps: what a service depends on, or what depends on it, as a tree.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "commands/command_table.h"
#include "graph/dependency_graph.h"
#include "platform/registry.h"
#include "platform/service_record.h"

namespace teskcli {

namespace {

// The tree of dependencies (or dependents) below a service, in preorder,
// each service expanded once; a name already on the path above closes a
// loop. Iterative, as a chain of services may be very long.
struct TreeEntry {
    std::string name;
    std::size_t depth;
    bool known;
    const char *mark;  // "", "loop", "repeat", "missing"
    std::string prefix;
};

struct PendingEntry {
    int index;            // -1 for a name the registry lacks
    std::string missing;  // that name
    std::size_t depth;
    std::string indent;
    bool last;
};

// Queues the entries below an expanded one, last first, so that they come
// out in their order.
void PushChildren(const DependencyGraph &graph, const PendingEntry &at, bool reverse,
                  std::vector<PendingEntry> &pending) {
    const std::string below = at.depth == 0 ? "" : at.indent + (at.last ? "    " : "|   ");
    const std::span<const int> next =
        reverse ? graph.Dependents(at.index) : graph.Depends(at.index);
    const std::vector<std::string> none;
    const std::vector<std::string> &missing = reverse ? none : graph.Missing(at.index);
    for (std::size_t i = missing.size(); i-- > 0;) {
        pending.push_back({-1, missing[i], at.depth + 1, below, i + 1 == missing.size()});
    }
    for (std::size_t i = next.size(); i-- > 0;) {
        pending.push_back(
            {next[i], "", at.depth + 1, below, i + 1 == next.size() && missing.empty()});
    }
}

std::vector<TreeEntry> Tree(const DependencyGraph &graph, int root, bool reverse) {
    std::vector<TreeEntry> entries;
    std::vector<bool> expanded(graph.Size(), false);
    std::vector<int> path;  // the services above the next entry
    std::vector<PendingEntry> pending = {{root, "", 0, "", true}};
    while (!pending.empty()) {
        const PendingEntry at = std::move(pending.back());
        pending.pop_back();
        path.resize(at.depth);
        const std::string branch = at.depth == 0 ? "" : at.indent + (at.last ? "`-- " : "|-- ");
        if (at.index < 0) {
            entries.push_back({at.missing, at.depth, false, "missing", branch});
            continue;
        }
        const bool onPath = std::find(path.begin(), path.end(), at.index) != path.end();
        const char *mark = onPath ? "loop" : (expanded[at.index] ? "repeat" : "");
        entries.push_back({graph.Name(at.index), at.depth, true, mark, branch});
        if (*mark == '\0') {
            expanded[at.index] = true;
            path.push_back(at.index);
            PushChildren(graph, at, reverse, pending);
        }
    }
    return entries;
}

const char *MarkText(const std::string &mark) {
    if (mark == "loop") {
        return "  (loop closes here)";
    }
    if (mark == "repeat") {
        return "  (shown above)";
    }
    return mark == "missing" ? "  (not in the registry)" : "";
}

// The services reached from `start` through their dependencies, each read as
// it is reached; the names the registry lacks are left for the graph to mark.
std::vector<ServiceRecord> ReachedFrom(const std::string &start, const Registry &registry) {
    std::vector<ServiceRecord> reached;
    std::vector<std::string> queue;
    std::unordered_set<std::string> seen;
    if (registry.Holds(start)) {
        queue.push_back(start);
        seen.insert(start);
    }
    for (std::size_t next = 0; next < queue.size(); ++next) {
        ServiceRecord record = ReadService(queue[next], ReadScope::Depends);
        for (const std::string &depend : record.depends) {
            if (registry.Holds(depend) && seen.insert(depend).second) {
                queue.push_back(depend);
            }
        }
        reached.push_back(std::move(record));
    }
    return reached;
}

// Dependencies are read from the service on as they are reached; the
// dependents need every service's list.
Outcome Deps(const Invocation &given) {
    const bool reverse = given.Flag("--reverse");
    const DependencyGraph graph(reverse ? ReadServices(given.Services().Names(), ReadScope::Depends)
                                        : ReachedFrom(given.One("SERVICE"), given.Services()));
    Outcome outcome;
    Json tree = Json(Json::Array{});
    for (const TreeEntry &entry : Tree(graph, graph.Index(given.One("SERVICE")), reverse)) {
        outcome.lines.push_back(entry.prefix + entry.name + MarkText(entry.mark));
        tree.Push(Json::Object()
                      .Set("name", entry.name)
                      .Set("depth", entry.depth)
                      .Set("known", entry.known)
                      .Set("loop", std::string(entry.mark) == "loop")
                      .Set("repeat", std::string(entry.mark) == "repeat"));
    }
    outcome.fields.Set("service", given.One("SERVICE")).Set("reverse", reverse).Set("tree", tree);
    return outcome;
}

}  // namespace

void AppendDepsCommands(std::vector<Command> &table) {
    table.push_back({.path = "deps",
                     .group = kGroupInspect,
                     .help = "Show what a service depends on (or, with --reverse, what depends "
                             "on it) as a tree",
                     .arguments = {ServiceArgument(),
                                   {.name = "--reverse",
                                    .help = "The services that depend on it instead",
                                    .kind = ArgumentKind::Flag}},
                     .run = Deps,
                     .success = SuccessRule::Answer});
}

}  // namespace teskcli
