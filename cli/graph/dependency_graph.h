// The registry's dependencies as a graph of indexes: who depends on whom,
// names the registry lacks, and the loops (strongly connected components).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "graph/name_index.h"
#include "platform/service_record.h"

namespace teskcli {

class DependencyGraph {
public:
    explicit DependencyGraph(const std::vector<ServiceRecord> &records);

    std::size_t Size() const { return names_.size(); }
    const std::string &Name(std::size_t index) const { return names_[index]; }
    // -1 for a name the registry does not hold.
    int Index(const std::string &name) const;
    std::span<const int> Depends(std::size_t index) const { return depends_.Of(index); }
    std::span<const int> Dependents(std::size_t index) const { return dependents_.Of(index); }
    // The dependencies of a service that the registry does not hold.
    const std::vector<std::string> &Missing(std::size_t index) const { return missing_[index]; }

    // Every loop: a set of services each of which depends, directly or not,
    // on every other (a service that depends on itself is one). Members in
    // dependency order from the least name: each depends on the next where
    // the loop is a plain cycle. Loops in the order of their least member.
    std::vector<std::vector<int>> Loops() const;

    // The loop number of each service (-1 when in none): an edge lies in a
    // loop when both its ends have the same number.
    std::vector<int> LoopOf(const std::vector<std::vector<int>> &loops) const;
    // The same for a caller that only asks whether two services share a loop:
    // the loops numbered as found, neither put in order nor sorted.
    std::vector<int> LoopOf() const;

private:
    // Each service's edges in one array, so that a registry of 100,000
    // services costs two arrays rather than a vector per service and way.
    struct Edges {
        std::vector<std::size_t> start;  // one more than there are services
        std::vector<int> to;
        std::span<const int> Of(std::size_t index) const {
            return {to.data() + start[index], start[index + 1] - start[index]};
        }
    };

    static std::vector<std::string> NamesOf(const std::vector<ServiceRecord> &records);
    void ResolveDepends(const std::vector<ServiceRecord> &records);
    static Edges Reversed(const Edges &edges);
    std::vector<std::vector<int>> Components() const;
    std::vector<int> InDependencyOrder(const std::vector<int> &loop, int number,
                                       const std::vector<int> &loopOf,
                                       std::vector<bool> &seen) const;

    std::vector<std::string> names_;
    NameIndex index_;
    Edges depends_;
    Edges dependents_;
    std::vector<std::vector<std::string>> missing_;
};

}  // namespace teskcli
