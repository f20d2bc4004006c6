/*
 * Gives each distinct service a position in the order first named, and each step its service's
 * position. Hash slots hold position plus one, leaving 0 for a free slot. Names are views into the
 * steps, which must outlive them unmoved.
 */
#include "steps/step_services.h"

#include <functional>

namespace teskcli {

namespace {

// A power of two, so that a mask wraps the slots, and at least twice the steps, so that probing
// always meets a free one: 9 steps give 32.
std::size_t TableSize(std::size_t steps) {
    std::size_t size = 16;
    while (size < 2 * steps) {
        size *= 2;
    }
    return size;
}

}  // namespace

StepServices::StepServices(const std::vector<Step> &steps) : slots_(TableSize(steps.size()), 0) {
    ofStep_.reserve(steps.size());
    std::string_view previous;
    std::size_t previousPosition = kNone;
    for (const Step &step : steps) {
        const std::string_view service = StepServiceView(step);
        // A service's steps mostly come one after another: no hash for those.
        if (service.empty() || (previousPosition != kNone && service == previous)) {
            // A step without a service leaves `previous` alone, so the run continues after it.
            ofStep_.push_back(service.empty() ? kNone : previousPosition);
            continue;
        }
        std::uint32_t &slot = slots_[SlotOf(service)];
        if (slot == 0) {
            names_.push_back(service);
            slot = static_cast<std::uint32_t>(names_.size());
        }
        previous = service;
        previousPosition = slot - 1;
        ofStep_.push_back(previousPosition);
    }
}

std::size_t StepServices::SlotOf(std::string_view service) const {
    const std::size_t mask = slots_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(service);
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0 && names_[slots_[slot] - 1] != service) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

}  // namespace teskcli
