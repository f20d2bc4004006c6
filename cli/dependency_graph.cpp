/*
 * Turns service records into a graph of indexes, with edges kept in both directions, and finds its
 * dependency loops. The constructor numbers the services in record order, and those numbers index
 * the per-service vectors. Loops() finds strongly connected components, walks each one to put its
 * members in dependency order, then sorts the loops by the name of their first member. LoopOf()
 * turns such a result into a lookup from service to loop position, so it must be given loops of
 * this same graph.
 */
#include "dependency_graph.h"

#include <algorithm>

namespace teskcli {

DependencyGraph::DependencyGraph(const std::vector<ServiceRecord> &records)
    : depends_(records.size()), dependents_(records.size()), missing_(records.size()) {
    names_.reserve(records.size());
    for (const ServiceRecord &record : records) {
        index_.emplace(record.name, static_cast<int>(names_.size()));
        names_.push_back(record.name);
    }
    // A second pass, because a service may depend on one whose record comes later: the names need
    // their indexes before edges can be resolved.
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::string &depend : records[i].depends) {
            const int to = Index(depend);
            if (to < 0) {
                missing_[i].push_back(depend);
                continue;
            }
            depends_[i].push_back(to);
            dependents_[to].push_back(static_cast<int>(i));
        }
    }
}

int DependencyGraph::Index(const std::string &name) const {
    const auto found = index_.find(name);
    return found != index_.end() ? found->second : -1;
}

std::vector<std::vector<int>> DependencyGraph::Loops() const {
    // Tarjan's components, iteratively: a registry may be deep enough to
    // overflow the stack of a recursive walk.
    const int size = static_cast<int>(Size());
    // -1 marks a service not yet reached; otherwise this is its number in the order of the walk.
    std::vector<int> order(size, -1);
    std::vector<int> low(size, 0);
    std::vector<bool> onStack(size, false);
    std::vector<int> stack;
    std::vector<std::pair<int, std::size_t>> frames;  // service, next dependency
    std::vector<std::vector<int>> components;
    int counter = 0;
    for (int start = 0; start < size; ++start) {
        if (order[start] >= 0) {
            continue;
        }
        frames.emplace_back(start, 0);
        order[start] = low[start] = counter++;
        stack.push_back(start);
        onStack[start] = true;
        while (!frames.empty()) {
            // Both names refer into the last frame. Adding a frame may move the storage, so next
            // is advanced first and neither name is used again in that turn.
            auto &[at, next] = frames.back();
            if (next < depends_[at].size()) {
                const int to = depends_[at][next++];
                if (order[to] < 0) {
                    order[to] = low[to] = counter++;
                    stack.push_back(to);
                    onStack[to] = true;
                    frames.emplace_back(to, 0);
                } else if (onStack[to]) {
                    // Only services still on the stack count: one already popped belongs to a
                    // finished component that cannot lead back here.
                    low[at] = std::min(low[at], order[to]);
                }
                continue;
            }
            // Copied, since at refers to the frame that the next line removes.
            const int done = at;
            frames.pop_back();
            if (!frames.empty()) {
                low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            }
            // Equal numbers mark the root of a component. With A on B, B on C and C on B, the
            // orders are 0, 1, 2; C sees B and gets low 1, so it stays on the stack. B keeps 1 = 1
            // and pops C and B together.
            if (low[done] != order[done]) {
                continue;
            }
            std::vector<int> component;
            int member = -1;
            do {
                member = stack.back();
                stack.pop_back();
                onStack[member] = false;
                component.push_back(member);
            } while (member != done);
            const bool selfLoop = std::find(depends_[done].begin(), depends_[done].end(), done) !=
                                  depends_[done].end();
            if (component.size() > 1 || selfLoop) {
                components.push_back(std::move(component));
            }
        }
    }
    // Members in dependency order: a walk along the dependencies inside the
    // loop from its least name.
    std::vector<int> loopOf(size, -1);
    for (std::size_t i = 0; i < components.size(); ++i) {
        for (const int member : components[i]) {
            loopOf[member] = static_cast<int>(i);
        }
    }
    std::vector<std::vector<int>> loops;
    std::vector<bool> seen(size, false);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const int least = *std::min_element(components[i].begin(), components[i].end(),
                                            [&](int a, int b) { return names_[a] < names_[b]; });
        std::vector<int> ordered;
        std::vector<int> pending = {least};
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            // A service may be pending twice, as it is marked only when taken. With a on b and c,
            // b on c, and c on a, c is pushed by both a and b; the order is a, b, c and the second
            // c is dropped here.
            if (seen[at]) {
                continue;
            }
            seen[at] = true;
            ordered.push_back(at);
            for (auto to = depends_[at].rbegin(); to != depends_[at].rend(); ++to) {
                if (loopOf[*to] == static_cast<int>(i) && !seen[*to]) {
                    pending.push_back(*to);
                }
            }
        }
        loops.push_back(std::move(ordered));
    }
    std::sort(loops.begin(), loops.end(),
              [&](const std::vector<int> &a, const std::vector<int> &b) {
                  return names_[a.front()] < names_[b.front()];
              });
    return loops;
}

std::vector<int> DependencyGraph::LoopOf(const std::vector<std::vector<int>> &loops) const {
    std::vector<int> loopOf(Size(), -1);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        for (const int member : loops[i]) {
            loopOf[member] = static_cast<int>(i);
        }
    }
    return loopOf;
}

}  // namespace teskcli
