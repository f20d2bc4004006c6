/*
 * Stops the services that ListResourceUsers finds for a resource, through the shared control loop.
 */
#include "service_internal.h"

namespace {

constexpr int kStopFlags = 1;

}  // namespace

extern "C" int TESKServiceResourceRemove(const char *szResource, int category) noexcept {
    TS_REFUSE_UNLESS(szResource != nullptr, -1);
    TS_REFUSE_UNLESS(IsResourceCategory(category), -1);

    ListOwner users;
    if (!ListResourceUsers(szResource, category, users)) {
        return -1;
    }
    // The lambda supplies the flags, since the loop's step takes only a service name.
    return ControlUsersUntilFailure(
        users, [](const char *service) noexcept { return TLIBServiceStop(service, kStopFlags); });
}
