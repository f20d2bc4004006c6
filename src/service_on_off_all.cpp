// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceOnOffALL(int onOff) noexcept {
    (void)onOff;
    return -1;
}

extern "C" int TESKServiceOnOffALLByType(int onOff, const char *szAction, SzList *pslList) noexcept {
    (void)onOff;
    (void)szAction;
    (void)pslList;
    return -1;
}

