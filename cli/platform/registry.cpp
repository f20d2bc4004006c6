#include "platform/registry.h"

#include "names/nearest_names.h"
#include "platform/platform_list.h"
#include "run/arguments.h"

namespace teskcli {

bool Registry::Load() {
    ListOwner list;
    if (!EnumerateRegistry(list)) {
        return false;
    }
    names_ = ListNames(list.get());
    known_ = {names_.begin(), names_.end()};
    return true;
}

std::vector<std::string> Registry::Nearest(const std::string &name, std::size_t count) const {
    return NearestNames(name, names_, count);
}

std::string UnknownServiceMessage(const std::string &name, const Registry &registry) {
    std::string message = "the registry has no service '" + Preview(name) + "'";
    const std::vector<std::string> nearest = registry.Nearest(name);
    return message + (nearest.empty() ? "; run 'teskservice list' to see the registered services."
                                      : DidYouMean(nearest));
}

}  // namespace teskcli
