/*
 * Pauses the services that ListResourceUsers finds for a resource, with TLIBServicePause as the
 * step of the shared control loop.
 */
#include "service_internal.h"

extern "C" int TESKServiceResourceForbid(const char *szResource, int category) noexcept {
    TS_REFUSE_UNLESS(szResource != nullptr, -1);
    TS_REFUSE_UNLESS(IsResourceCategory(category), -1);

    ListOwner users;
    if (!ListResourceUsers(szResource, category, users)) {
        return -1;
    }
    return ControlUsersUntilFailure(users, TLIBServicePause);
}
