#include "platform/platform_list.h"

#include <array>

#include "output/platform_words.h"
#include "teskcore.h"

namespace teskcli {

namespace {

constexpr int kListInitialSize = 1024;
// The size of the buffer the library gives the platform for an action hook.
constexpr std::size_t kHookBytes = 1024;

}  // namespace

ServiceList::ServiceList() : list_(TLIBCSzListAlloc(kListInitialSize)) {}

ServiceList::ServiceList(const std::vector<std::string> &names) : ServiceList() {
    for (const std::string &name : names) {
        if (list_ == nullptr || TLIBCSzListPush(&list_, name.c_str()) < 0) {
            TLIBCSzListFree(list_);
            list_ = nullptr;
            return;
        }
    }
}

ServiceList::~ServiceList() { TLIBCSzListFree(list_); }

std::vector<std::string> ServiceList::Names() const {
    std::vector<std::string> names;
    for (int i = 0; list_ != nullptr && i < list_->count; ++i) {
        const char *name = TLIBCSzListGet(list_, i);
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

bool EnumerateRegistry(ServiceList &list) {
    return list.Allocated() && TLIBServiceEnum(list.Handle()) >= 0;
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
    std::array<char, kHookBytes> buffer{};
    if (TLIBServicecfgActionHookGet(name.c_str(), action, buffer.data(),
                                    static_cast<int>(buffer.size())) <= 0) {
        return {};
    }
    return buffer.data();
}

std::vector<std::string> UnreadableServices(const std::vector<std::string> &names) {
    const PlatformErrorKept kept;
    std::vector<std::string> unreadable;
    for (const std::string &name : names) {
        int status = 0;
        if (TLIBServiceStatusGet(name.c_str(), &status) < 0) {
            unreadable.push_back(name);
        }
    }
    return unreadable;
}

std::string HookOwner(const std::string &hook, int action) {
    if (std::string service = SplitHook(hook).service; !service.empty()) {
        return service;
    }
    ServiceList list;
    if (!EnumerateRegistry(list)) {
        return {};
    }
    for (const std::string &name : list.Names()) {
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

PlatformErrorKept::PlatformErrorKept() : code_(TLIBCErrGet()), line_(TLIBCErrorGetLine()) {
    const char *file = TLIBCErrorGetFile();
    file_ = file != nullptr ? file : "";
}

PlatformErrorKept::~PlatformErrorKept() { TLIBCErrSetEx(code_, file_.c_str(), line_); }

void ClearPlatformError() { TLIBCErrSetEx(0, "", 0); }

}  // namespace teskcli
