#include "platform/registry.h"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "names/nearest_names.h"
#include "platform/platform_list.h"
#include "platform/service_record.h"
#include "run/arguments.h"
#include "teskcore.h"

namespace teskcli {

namespace {

// One read of the service's own file: the platform holds it and can read it.
bool ReadsAsService(const std::string &name) {
    const PlatformErrorKept kept;
    return ReadStatus(name).has_value();
}

// The registered names end to end, each closed by a NUL; false in
// `listed` when the registry cannot be read. The platform's list, which
// holds each name in an allocation of its own, is freed on return.
std::string PackedRegistry(bool &listed) {
    ListOwner list;
    listed = EnumerateRegistry(list);
    const int count = list.get() != nullptr ? list.count() : 0;
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = TLIBCSzListGet(list.get(), i);
        bytes += (name != nullptr ? std::strlen(name) : 0) + 1;
    }
    std::string packed;
    packed.reserve(bytes);
    for (int i = 0; i < count; ++i) {
        const char *name = TLIBCSzListGet(list.get(), i);
        packed.append(name != nullptr ? name : "").push_back('\0');
    }
    return packed;
}

std::vector<std::string> UnpackedNames(std::string_view packed) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(std::ranges::count(packed, '\0')));
    for (std::size_t start = 0; start < packed.size();) {
        const std::size_t end = packed.find('\0', start);
        names.emplace_back(packed.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

bool Registry::List() const {
    // The names are made only once the list's room is given back to the
    // system, so that a large registry is never held twice over.
    bool listed = false;
    const std::string packed = PackedRegistry(listed);
    malloc_trim(0);
    names_ = UnpackedNames(packed);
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
