// The position of each name in a list of names, looked up without a node per
// name: one array of slots, open addressed, at most half full, so that a
// registry of 100,000 services is indexed with one allocation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace teskcli {

class NameIndex {
public:
    // Indexes `names`; a name that stands twice is found at its first place.
    explicit NameIndex(const std::vector<std::string> &names);

    // The place of `name` in the names indexed, which must be given again;
    // -1 when they do not hold it.
    int Find(std::string_view name, const std::vector<std::string> &names) const;

private:
    // The slot where `name` is, or the empty one where it would go.
    std::size_t SlotOf(std::string_view name, const std::vector<std::string> &names) const;

    std::vector<int> slots_;  // a place plus one; 0 is empty
};

}  // namespace teskcli
