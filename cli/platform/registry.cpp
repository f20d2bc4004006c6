#include "platform/registry.h"

#include "names/nearest_names.h"
#include "platform/platform_list.h"
#include "platform/service_record.h"
#include "run/arguments.h"

namespace teskcli {

namespace {

// One read of the service's own file: the platform holds it and can read it.
bool ReadsAsService(const std::string &name) {
    const PlatformErrorKept kept;
    return ReadStatus(name).has_value();
}

}  // namespace

bool Registry::List() const {
    ListOwner list;
    const bool listed = EnumerateRegistry(list);
    names_ = ListNames(list.get());
    listed_.reset();
    return listed;
}

bool Registry::Load(const std::vector<std::string> &named) {
    names_.reset();
    listed_.reset();
    confirmed_.clear();
    for (const std::string &name : named) {
        if (!ReadsAsService(name)) {
            return List();
        }
        confirmed_.insert(name);
    }
    return !named.empty() || List();
}

const std::vector<std::string> &Registry::Names() const {
    if (!names_) {
        List();
    }
    return *names_;
}

bool Registry::Holds(const std::string &name) const {
    if (names_) {
        if (!listed_) {
            listed_.emplace(names_->begin(), names_->end());
        }
        return listed_->contains(name);
    }
    if (confirmed_.contains(name) || ReadsAsService(name)) {
        confirmed_.insert(name);
        return true;
    }
    List();
    return Holds(name);
}

std::vector<std::string> Registry::Nearest(const std::string &name, std::size_t count) const {
    return NearestNames(name, Names(), count);
}

std::string UnknownServiceMessage(const std::string &name, const Registry &registry) {
    std::string message = "the registry has no service '" + Preview(name) + "'";
    const std::vector<std::string> nearest = registry.Nearest(name);
    return message + (nearest.empty() ? "; run 'teskservice list' to see the registered services."
                                      : DidYouMean(nearest));
}

}  // namespace teskcli
