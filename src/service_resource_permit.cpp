// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceResourcePermit(const char *szResource, int category) noexcept {
    (void)szResource;
    (void)category;
    return -1;
}

