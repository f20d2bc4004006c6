#include "service_internal.h"

extern "C" int TESKServiceResourcePermit(const char *szResource, int category) noexcept {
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
    // Last to first, the reverse of the order in which forbidding paused
    // them; a service that does not resume does not hold back the others.
    for (int i = users.count() - 1; i >= 0; --i) {
        TLIBServiceResume(TLIBCSzListGet(users.get(), i));
    }
    return 0;
}
