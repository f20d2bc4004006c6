// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceResumeAllByReason(const char *szReason) noexcept {
    (void)szReason;
    return -1;
}

