// The services a run's steps name, found once per run: each service once in
// the order first named, and for each step the position of its service
// among them. The counts and sets of a report then index arrays instead of
// hashing every name again, which at a hundred thousand services is most of
// the report's cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "steps/step_rules.h"

namespace teskcli {

class StepServices {
public:
    // The position of a step that names no service.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // The names are views into `steps`, which must outlive the object and
    // stay where they are.
    explicit StepServices(const std::vector<Step> &steps);

    // The position of the service of the step at `step`; kNone when it names none.
    std::size_t Of(std::size_t step) const { return ofStep_[step]; }
    const std::vector<std::string_view> &Names() const { return names_; }
    std::size_t Count() const { return names_.size(); }
    bool Holds(std::string_view service) const { return slots_[SlotOf(service)] != 0; }

private:
    // The slot that holds the service, or the empty one where it would go.
    std::size_t SlotOf(std::string_view service) const;

    std::vector<std::string_view> names_;
    std::vector<std::size_t> ofStep_;
    // An open-addressing table, at most half full, of each name's position
    // plus one (0: empty): one array rather than a node per name to make and
    // free.
    std::vector<std::uint32_t> slots_;
};

}  // namespace teskcli
