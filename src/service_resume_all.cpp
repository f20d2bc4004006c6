/*
 * Resumes the enumerated services for one reason, in start order so that a dependency comes before
 * the services that need it. A null reason or a failed enumeration gives -1. A resume that fails
 * is logged and the others still get their turn, so 0 can be returned with some services not
 * resumed.
 */
#include "service_internal.h"

namespace {

// "system" by its exact name, and add-on packages, are never resumed here.
bool IsLeftOut(const char *service) noexcept {
    return std::strcmp(service, "system") == 0 || TESKServiceIsPackage(service) == 1;
}

}  // namespace

extern "C" int TESKServiceResumeAllByReason(const char *szReason) noexcept {
    if (szReason == nullptr) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    ListOwner services;
    if (!services.Allocate()) {
        return -1;
    }
    if (TLIBServiceEnum(services.handle()) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to enum services");
        return -1;
    }
    // When the sort fails the list stays as enumerated, and the loop uses that order.
    if (TESKServiceSortStartList(services.handle()) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to sort service list");
    }
    // Dependencies first: the start order.
    for (int i = 0; i < services.count(); ++i) {
        const char *service = TLIBCSzListGet(services.get(), i);
        if (IsLeftOut(service)) {
            continue;
        }
        TS_LOG(LOG_INFO, "teskservice: resume service [%s] and remove reason [%s] ...", service,
               szReason);
        if (TLIBServiceResumeByReason(service, szReason) < 0) {
            TS_LOG_PLATFORM_ERROR("Resume service [%s] by reason of [%s] failed.", service,
                                  szReason);
        }
    }
    return 0;
}
