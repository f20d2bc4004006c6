// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceTypePauseByReason(unsigned int type, const char *szReason) noexcept {
    (void)type;
    (void)szReason;
    return -1;
}

