// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceThirdPartyAll(int bStart) noexcept {
    (void)bStart;
    return -1;
}

extern "C" int TESKServiceThirdPartyAllByType(int bStart, const char *szAction, SzList *pslList) noexcept {
    (void)bStart;
    (void)szAction;
    (void)pslList;
    return -1;
}

