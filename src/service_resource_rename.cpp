#include <cstring>

#include "service_internal.h"

namespace {

// Replaces every entry equal to the old name by one copy of the new name at
// the end. Walking down, a removal never moves an entry still to be visited
// and an appended name is never visited. True when the list changed.
bool ReplaceShareName(SzList **shares, const char *oldName, const char *newName) noexcept {
    bool changed = false;
    for (int i = ListCount(*shares) - 1; i >= 0; --i) {
        const char *entry = TLIBCSzListGet(*shares, i);
        if (entry != nullptr && std::strcmp(entry, oldName) == 0) {
            TLIBCSzListRemove(*shares, i);
            TLIBCSzListPush(shares, newName);
            changed = true;
        }
    }
    return changed;
}

}  // namespace

extern "C" int TESKServiceResourceRename(const char *szOriResource, const char *szNewResource,
                                         int category) noexcept {
    TS_CHECK_ARGUMENT(szOriResource != nullptr, "((void *)0) != szOriResource", -1);
    TS_CHECK_ARGUMENT(szNewResource != nullptr, "((void *)0) != szNewResource", -1);
    TS_CHECK_ARGUMENT(category == TLIB_SERVICECFG_SHARE, "TLIB_SERVICECFG_SHARE == category", -1);

    ListOwner services;
    ListOwner shares;
    if (!services.Allocate() || !shares.Allocate()) {
        return -1;
    }
    if (TLIBServiceEnum(services.handle()) < 0) {
        return -1;
    }
    for (int i = 0; i < services.count(); ++i) {
        const char *service = TLIBCSzListGet(services.get(), i);
        TLIBCSzListRemoveAll(shares.get());
        // A service whose shares cannot be read is skipped, not failed.
        if (TLIBServicecfgInfoGet(service, TLIB_SERVICECFG_SHARE, shares.handle()) < 0) {
            continue;
        }
        // Only a changed list is written, so a rename touches only the
        // services that list the old name.
        if (ReplaceShareName(shares.handle(), szOriResource, szNewResource) &&
            TLIBServicecfgInfoSet(service, TLIB_SERVICECFG_SHARE, shares.get()) < 0) {
            TS_LOG(LOG_ERR, "Failed to rename resource [%s] to [%s] for [%s]\n", szOriResource,
                   szNewResource, service);
        }
    }
    return 0;
}
