#include <algorithm>

#include "service_internal.h"

namespace {

using Predicate = int (*)(const char *) noexcept;

// The type bits in ascending order with the flag that decides membership.
struct TypeFlag {
    unsigned int bit;
    Predicate predicate;
};

constexpr TypeFlag kTypeFlags[] = {
    {SERVICE_TYPE_IP_SENS, TESKServiceIsIPSensitive},
    {SERVICE_TYPE_MTU_SENS, TESKServiceIsMTUSensitive},
    {SERVICE_TYPE_HOSTNAME_SENS, TESKServiceIsHostnameSensitive},
    {SERVICE_TYPE_FILE_PROTOCOL, TESKServiceIsFileProtocol},
    {SERVICE_TYPE_APP, TESKServiceIsApp},
    {SERVICE_TYPE_PACKAGE, TESKServiceIsPackage},
    {SERVICE_TYPE_LINK_SENS, TESKServiceIsLinkSensitive},
};

bool IsOfType(const char *service, unsigned int type) noexcept {
    if (TLIBServiceIsSupport(service) == 0) {
        return false;
    }
    // An add-on package is listed only when the mask asks for packages.
    if ((type & SERVICE_TYPE_PACKAGE) == 0 && TESKServiceIsPackage(service) == 1) {
        return false;
    }
    // The bits in ascending order; no flag is read after the first match.
    return std::ranges::any_of(kTypeFlags, [service, type](const TypeFlag &flag) {
        return (type & flag.bit) != 0 && flag.predicate(service) != 0;
    });
}

}  // namespace

extern "C" int TESKServiceListByType(unsigned int type, SzList **ppslOutService) noexcept {
    TS_CHECK_ARGUMENT(ppslOutService != nullptr, "((void *)0) != ppslOutService", -1);
    TS_CHECK_ARGUMENT(*ppslOutService != nullptr, "NULL != *ppslOutService", -1);

    ListOwner services;
    if (!services.Allocate()) {
        return -1;
    }
    if (TLIBServiceEnum(services.handle()) < 0) {
        return -1;
    }
    for (int i = 0; i < services.count(); ++i) {
        const char *service = TLIBCSzListGet(services.get(), i);
        if (IsOfType(service, type)) {
            TLIBCSzListPush(ppslOutService, service);
        }
    }
    return ListCount(*ppslOutService);
}
