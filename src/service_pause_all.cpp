// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServicePauseAllByReason(const char *szReason, const char *szSetting, int bDirect) noexcept {
    (void)szReason;
    (void)szSetting;
    (void)bDirect;
    return -1;
}

