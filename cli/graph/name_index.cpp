/*
 * Maps names to their places by linear probing; the power-of-two size lets a mask replace the
 * modulo.
 */
#include "graph/name_index.h"

#include <bit>
#include <functional>

namespace teskcli {

NameIndex::NameIndex(const std::vector<std::string> &names)
    : slots_(std::bit_ceil(2 * names.size() + 1), 0) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        int &slot = slots_[SlotOf(names[i], names)];
        if (slot == 0) {
            slot = static_cast<int>(i) + 1;
        }
    }
}

// Ends because an empty slot always remains: 3 names get bit_ceil(7) = 8 slots. For an unknown
// name Find() reads 0 there and returns -1.
std::size_t NameIndex::SlotOf(std::string_view name, const std::vector<std::string> &names) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(name)&mask;
    while (slots_[at] != 0 && names[slots_[at] - 1] != name) {
        at = (at + 1) & mask;
    }
    return at;
}

int NameIndex::Find(std::string_view name, const std::vector<std::string> &names) const {
    return slots_[SlotOf(name, names)] - 1;
}

}  // namespace teskcli
