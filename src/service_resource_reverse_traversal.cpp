/*
 * Finds the services that use a resource and appends their names to the caller's list. The first
 * pass takes services that list the resource itself; unless the category is a share, a second pass
 * treats the resource as a mount path and adds services that list a share on it. Both passes read
 * the same enumeration. The caller's list is not cleared, and after a failure it may already hold
 * names from the first pass.
 */
#include "service_internal.h"
#include "tesksdk.h"

namespace {

// Appends every service that lists the resource itself, with no duplicate
// test; false when a lookup failed.
bool AppendDirectUsers(SzList *services, const char *szResource, int category,
                       SzList **ppslService) noexcept {
    for (int i = 0; i < ListCount(services); ++i) {
        const char *service = TLIBCSzListGet(services, i);
        const int listed = TLIBServicecfgInfoFind(service, szResource, category);
        if (listed < 0) {
            return false;
        }
        // Only an answer of exactly 1 counts as listed; 0 moves on to the next service.
        if (listed == 1) {
            TLIBCSzListPush(ppslService, service);
        }
    }
    return true;
}

// One common name is enough; an empty volume list matches no service.
bool ListsAnyOf(SzList *serviceShares, SzList *volumeShares) noexcept {
    for (int i = 0; i < ListCount(volumeShares); ++i) {
        if (TLIBCSzListFind(serviceShares, TLIBCSzListGet(volumeShares, i)) >= 0) {
            return true;
        }
    }
    return false;
}

// Appends, once each, the services that list any share lying on the volume.
int AppendUsersOfVolumeShares(SzList *services, const char *szMountPath,
                              SzList **ppslService) noexcept {
    ListOwner shares;
    ListOwner scratch;
    if (!scratch.Allocate() || !shares.Allocate()) {
        return -1;
    }
    if (TESKShareEnumByMntPath(shares.handle(), szMountPath) < 0) {
        TS_LOG(LOG_ERR, "failed to enum share in %s", szMountPath);
        return -1;
    }
    for (int i = 0; i < ListCount(services); ++i) {
        const char *service = TLIBCSzListGet(services, i);
        // The scratch list is reused, so shares of the service before must not count for this one.
        TLIBCSzListRemoveAll(scratch.get());
        // A service whose shares cannot be read is left out, not failed.
        if (TLIBServicecfgInfoGet(service, TLIB_SERVICECFG_SHARE, scratch.handle()) < 0) {
            continue;
        }
        // The search covers the caller's whole list: a service the direct pass added, or one there
        // before the call, is not added again.
        if (ListsAnyOf(scratch.get(), shares.get()) && TLIBCSzListFind(*ppslService, service) < 0) {
            TLIBCSzListPush(ppslService, service);
        }
    }
    return 0;
}

}  // namespace

extern "C" int TESKServiceResourceReverseTraversal(const char *szResource, int category,
                                                   SzList **ppslService) noexcept {
    TS_REFUSE_UNLESS(szResource != nullptr && ppslService != nullptr && *ppslService != nullptr,
                     -1);
    TS_REFUSE_UNLESS(IsResourceCategory(category), -1);

    ListOwner services;
    if (!services.Allocate()) {
        return -1;
    }
    if (TLIBServiceEnum(services.handle()) < 0) {
        return -1;
    }
    if (!AppendDirectUsers(services.get(), szResource, category, ppslService)) {
        return -1;
    }
    // A share is matched by name alone; for the other categories szResource goes on as the mount
    // path.
    if (category == TLIB_SERVICECFG_SHARE) {
        return 0;
    }
    return AppendUsersOfVolumeShares(services.get(), szResource, ppslService);
}
