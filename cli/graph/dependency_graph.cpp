/*
 * Builds the dependency graph in compact arrays and finds its loops. Construction takes the names,
 * indexes them, resolves each dependency to an index or records it as missing, and then derives
 * the opposite edges from the finished forward ones. For loops, ComponentWalk collects the
 * strongly connected components, LoopOf() numbers their members, and InDependencyOrder() uses
 * those numbers to stay inside one loop while it walks. Loops() sorts only after that, because the
 * numbers refer to the components as found.
 */
#include "graph/dependency_graph.h"

#include <algorithm>
#include <numeric>

namespace teskcli {

// The initializers rely on the order in which the members are declared: names_ must be filled
// before index_ reads it. The edges are resolved through index_, and can be reversed only when
// they are complete.
DependencyGraph::DependencyGraph(const std::vector<ServiceRecord> &records)
    : names_(NamesOf(records)), index_(names_), missing_(records.size()) {
    ResolveDepends(records);
    dependents_ = Reversed(depends_);
}

std::vector<std::string> DependencyGraph::NamesOf(const std::vector<ServiceRecord> &records) {
    std::vector<std::string> names;
    names.reserve(records.size());
    for (const ServiceRecord &record : records) {
        names.push_back(record.name);
    }
    return names;
}

// Appends the edges service by service and closes each range with the running total. If service 0
// depends on 1 and 2, service 1 on 2, and service 2 on nothing, start becomes 0, 2, 3, 3 and to
// becomes 1, 2, 2. A name that stands twice in the registry resolves to its first record.
void DependencyGraph::ResolveDepends(const std::vector<ServiceRecord> &records) {
    depends_.start.reserve(records.size() + 1);
    depends_.start.push_back(0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::string &depend : records[i].depends) {
            if (const int to = Index(depend); to >= 0) {
                depends_.to.push_back(to);
            } else {
                missing_[i].push_back(depend);
            }
        }
        depends_.start.push_back(depends_.to.size());
    }
}

// Each service's edges from the services that point at it, in their order.
DependencyGraph::Edges DependencyGraph::Reversed(const Edges &edges) {
    // Relies on the leading 0 in start, which is there even for an empty registry; without it this
    // subtraction would wrap around.
    const std::size_t services = edges.start.size() - 1;
    Edges reversed;
    reversed.start.assign(services + 1, 0);
    for (const int to : edges.to) {
        // Counted one place further on, so that the running sum yields where each range begins.
        // For the edges 0 to 1, 0 to 2 and 1 to 2 the counts are 0, 0, 1, 2 and the sums 0, 0, 1,
        // 3.
        ++reversed.start[to + 1];
    }
    std::partial_sum(reversed.start.begin(), reversed.start.end(), reversed.start.begin());
    reversed.to.resize(edges.to.size());
    // A write position for each service, kept apart because start must still mark the ranges
    // afterwards. Sources are visited in ascending order, so each range comes out ascending too.
    std::vector<std::size_t> next(reversed.start.begin(), reversed.start.end() - 1);
    for (std::size_t from = 0; from < services; ++from) {
        for (const int to : edges.Of(from)) {
            reversed.to[next[to]++] = static_cast<int>(from);
        }
    }
    return reversed;
}

int DependencyGraph::Index(const std::string &name) const { return index_.Find(name, names_); }

namespace {

// The state of Tarjan's walk, iterative: a registry may be deep enough to
// overflow the stack of a recursive one.
struct ComponentWalk {
    const DependencyGraph &graph;
    // -1 until the service is entered, then its number in the order of the walk; low[s] equal to
    // order[s] when s is finished marks s as the root of a component.
    std::vector<int> order;
    std::vector<int> low;
    std::vector<bool> onStack;
    std::vector<int> stack;
    std::vector<std::pair<int, std::size_t>> frames;  // service, next dependency
    std::vector<std::vector<int>> components;
    int counter = 0;

    explicit ComponentWalk(const DependencyGraph &walked)
        : graph(walked),
          order(walked.Size(), -1),
          low(walked.Size(), 0),
          onStack(walked.Size(), false) {}

    // The service goes on both stacks: frames holds the path being walked, while stack keeps
    // services until their component is closed. This may move the storage of frames, so references
    // into it end here.
    void Enter(int service) {
        order[service] = low[service] = counter++;
        stack.push_back(service);
        onStack[service] = true;
        frames.emplace_back(service, 0);
    }

    // Pops the component whose root is `root`; kept when it is a loop.
    void Close(int root) {
        // Everything above the root on the stack was reached from it and not closed by a root of
        // its own, so it belongs to this component. A single service counts as a loop only if it
        // depends on itself.
        std::vector<int> component;
        int member = -1;
        do {
            member = stack.back();
            stack.pop_back();
            onStack[member] = false;
            component.push_back(member);
        } while (member != root);
        const std::span<const int> depends = graph.Depends(root);
        const bool selfLoop = std::find(depends.begin(), depends.end(), root) != depends.end();
        if (component.size() > 1 || selfLoop) {
            components.push_back(std::move(component));
        }
    }

    // The start must not have been entered before. Both stacks are empty again on return, so the
    // next start begins cleanly while order keeps what was already walked.
    void From(int start) {
        Enter(start);
        while (!frames.empty()) {
            auto &[at, next] = frames.back();
            if (next < graph.Depends(at).size()) {
                const int to = graph.Depends(at)[next++];
                if (order[to] < 0) {
                    Enter(to);
                } else if (onStack[to]) {
                    low[at] = std::min(low[at], order[to]);
                }
                continue;
            }
            // Copied before the frame that at refers to is removed.
            const int done = at;
            frames.pop_back();
            if (!frames.empty()) {
                low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            }
            if (low[done] == order[done]) {
                Close(done);
            }
        }
    }
};

}  // namespace

std::vector<std::vector<int>> DependencyGraph::Components() const {
    ComponentWalk walk(*this);
    for (std::size_t start = 0; start < Size(); ++start) {
        if (walk.order[start] < 0) {
            walk.From(static_cast<int>(start));
        }
    }
    // A member of a local object is not moved on return by itself; without the move the whole list
    // would be copied.
    return std::move(walk.components);
}

// A walk along the dependencies inside the loop from its least name.
// `seen` is shared by the walks of all loops: they never meet, so one array
// serves a registry of many loops in linear time.
std::vector<int> DependencyGraph::InDependencyOrder(const std::vector<int> &loop, int number,
                                                    const std::vector<int> &loopOf,
                                                    std::vector<bool> &seen) const {
    const int least = *std::min_element(loop.begin(), loop.end(),
                                        [&](int a, int b) { return names_[a] < names_[b]; });
    std::vector<int> ordered;
    std::vector<int> pending = {least};
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        if (seen[at]) {
            continue;
        }
        seen[at] = true;
        ordered.push_back(at);
        // Last first, so that the first dependency is walked first.
        const std::span<const int> depends = Depends(at);
        // Tests k before lowering it, so that the unsigned counter stops at 0 and an empty list is
        // never indexed.
        for (std::size_t k = depends.size(); k-- > 0;) {
            const int to = depends[k];
            if (loopOf[to] == number && !seen[to]) {
                pending.push_back(to);
            }
        }
    }
    return ordered;
}

std::vector<std::vector<int>> DependencyGraph::Loops() const {
    const std::vector<std::vector<int>> components = Components();
    // The numbers are positions in components, which is why the loop below passes i as the number
    // of the component it walks.
    const std::vector<int> loopOf = LoopOf(components);
    std::vector<std::vector<int>> loops;
    loops.reserve(components.size());
    std::vector<bool> seen(Size(), false);
    for (std::size_t i = 0; i < components.size(); ++i) {
        loops.push_back(InDependencyOrder(components[i], static_cast<int>(i), loopOf, seen));
    }
    std::sort(loops.begin(), loops.end(),
              [&](const std::vector<int> &a, const std::vector<int> &b) {
                  return names_[a.front()] < names_[b.front()];
              });
    return loops;
}

// These numbers follow the order of discovery and need not match positions in the result of
// Loops().
std::vector<int> DependencyGraph::LoopOf() const { return LoopOf(Components()); }

std::vector<int> DependencyGraph::LoopOf(const std::vector<std::vector<int>> &loops) const {
    std::vector<int> loopOf(Size(), -1);
    int number = 0;
    for (const std::vector<int> &loop : loops) {
        for (const int member : loop) {
            loopOf[member] = number;
        }
        ++number;
    }
    return loopOf;
}

}  // namespace teskcli
