/*
 * Wraps the platform's list, registry, hook and error calls in standard C++ types, so that callers
 * get copied strings instead of platform pointers. Reads fill a ListOwner, whose entries ListNames
 * then copies out. HookOwner builds on the registry listing and ActionHook when a hook does not
 * name its service. The error state belongs to the platform, and PlatformErrorKept saves and
 * restores it around such reads.
 */
#include "platform/platform_list.h"

#include <algorithm>
#include <array>

#include "output/platform_words.h"
#include "teskcore.h"

namespace teskcli {

std::vector<std::string> ListNames(SzList *list) {
    std::vector<std::string> names;
    // A negative count is clamped to 0, since the cast would turn it into an enormous size.
    names.reserve(list != nullptr ? static_cast<std::size_t>(std::max(0, ListCount(list))) : 0);
    for (int i = 0; list != nullptr && i < ListCount(list); ++i) {
        const char *name = TLIBCSzListGet(list, i);
        // A null entry becomes "", so that positions and count still match the platform's list.
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

std::optional<std::vector<std::string>> ReadServiceList(const std::string &service, int category) {
    ListOwner list;
    if (!list.Allocate() || TLIBServicecfgInfoGet(service.c_str(), category, list.handle()) < 0) {
        return std::nullopt;
    }
    return ListNames(list.get());
}

SzList *NewList(const std::vector<std::string> &names) {
    SzList *list = TLIBCSzListAlloc(kListInitialSize);
    for (const std::string &name : names) {
        if (list == nullptr || TLIBCSzListPush(&list, name.c_str()) < 0) {
            // A half-filled list is freed here, so the caller gets either every name or null.
            TLIBCSzListFree(list);
            return nullptr;
        }
    }
    return list;
}

bool EnumerateRegistry(ListOwner &list) {
    return list.Allocate() && TLIBServiceEnum(list.handle()) >= 0;
}

std::vector<std::string> StoppedServices(const std::vector<std::string> &names) {
    std::vector<std::string> stopped;
    for (const std::string &name : names) {
        int status = 0;
        if (TLIBServiceStatusGet(name.c_str(), &status) >= 0 && status == kStatusStopped) {
            stopped.push_back(name);
        }
    }
    return stopped;
}

std::string ActionHook(const std::string &name, int action) {
    std::array<char, kHookBufferBytes> buffer{};
    if (TLIBServicecfgActionHookGet(name.c_str(), action, buffer.data(),
                                    static_cast<int>(buffer.size())) <= 0) {
        // A length of 0 counts as no hook, just as a failed read does.
        return {};
    }
    return buffer.data();
}

std::string HookOwner(const std::string &hook, int action) {
    if (std::string service = SplitHook(hook).service; !service.empty()) {
        return service;
    }
    ListOwner list;
    if (!EnumerateRegistry(list)) {
        return {};
    }
    // When several services share the same hook text, the first in registry order is taken.
    for (const std::string &name : ListNames(list.get())) {
        if (ActionHook(name, action) == hook) {
            return name;
        }
    }
    return {};
}

int LastPlatformError() { return TLIBCErrGet(); }

std::string PlatformErrorLocation() {
    const char *file = TLIBCErrorGetFile();
    return std::string(file != nullptr ? file : "") + ":" + std::to_string(TLIBCErrorGetLine());
}

// The file name is copied, not kept as a pointer, because later platform calls may change what it
// points to.
PlatformErrorKept::PlatformErrorKept() : code_(TLIBCErrGet()), line_(TLIBCErrorGetLine()) {
    const char *file = TLIBCErrorGetFile();
    file_ = file != nullptr ? file : "";
}

PlatformErrorKept::~PlatformErrorKept() { TLIBCErrSetEx(code_, file_.c_str(), line_); }

void ClearPlatformError() { TLIBCErrSetEx(0, "", 0); }

}  // namespace teskcli
