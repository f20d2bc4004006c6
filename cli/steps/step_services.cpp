#include "steps/step_services.h"

namespace teskcli {

StepServices::StepServices(const std::vector<Step> &steps) {
    ofStep_.reserve(steps.size());
    positions_.reserve(steps.size());
    std::string_view previous;
    std::size_t previousPosition = kNone;
    for (const Step &step : steps) {
        const std::string_view service = StepServiceView(step);
        // A service's steps mostly come one after another: no hash for those.
        if (service.empty() || (previousPosition != kNone && service == previous)) {
            ofStep_.push_back(service.empty() ? kNone : previousPosition);
            continue;
        }
        const auto [entry, added] = positions_.try_emplace(service, names_.size());
        if (added) {
            names_.push_back(service);
        }
        previous = service;
        previousPosition = entry->second;
        ofStep_.push_back(previousPosition);
    }
}

}  // namespace teskcli
