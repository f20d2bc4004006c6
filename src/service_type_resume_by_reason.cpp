/*
 * Lists the services of a type and resumes them one by one, giving -1 if the listing or a resume
 * fails.
 */
#include "service_internal.h"

extern "C" int TESKServiceTypeResumeByReason(unsigned int type, const char *szReason) noexcept {
    TS_CHECK_ARGUMENT(szReason != nullptr, "((void *)0) != szReason", -1);
    if (type == 0) {
        return 0;
    }
    ListOwner services;
    if (!services.Allocate() || TESKServiceListByType(type, services.handle()) < 0) {
        return -1;
    }
    int result = 0;
    for (int i = 0; i < services.count(); ++i) {
        const char *service = TLIBCSzListGet(services.get(), i);
        if (TLIBServiceResumeByReason(service, szReason) < 0) {
            TS_LOG_PLATFORM_ERROR("Failed to resume service [%s]. ", service);
            // The failure is kept rather than returned, so the services after it still get their
            // turn.
            result = -1;
        }
    }
    return result;
}
