#include "service_internal.h"

extern "C" int TESKServiceResourcePermit(const char *szResource, int category) noexcept {
    TS_REFUSE_UNLESS(szResource != nullptr, -1);
    TS_REFUSE_UNLESS(IsResourceCategory(category), -1);

    ListOwner users;
    if (!ListResourceUsers(szResource, category, users)) {
        return -1;
    }
    // Last to first, the reverse of the order in which forbidding paused
    // them; a service that does not resume does not hold back the others.
    for (int i = users.count() - 1; i >= 0; --i) {
        TLIBServiceResume(TLIBCSzListGet(users.get(), i));
    }
    return 0;
}
