#include "service_internal.h"

extern "C" int TESKServiceResourceForbid(const char *szResource, int category) noexcept {
    if (szResource == nullptr) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    if (category != TLIB_SERVICECFG_VOLUME && category != TLIB_SERVICECFG_SHARE) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }

    ListOwner users;
    if (!users.Allocate()) {
        return -1;
    }
    if (TESKServiceResourceReverseTraversal(szResource, category, users.handle()) < 0) {
        return -1;
    }
    // First to last, direct users first; the first service that cannot be
    // paused ends the walk.
    for (int i = 0; i < users.count(); ++i) {
        if (TLIBServicePause(TLIBCSzListGet(users.get(), i)) < 0) {
            return -1;
        }
    }
    return 0;
}
