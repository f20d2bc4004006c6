// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceResourceRemove(const char *szResource, int category) noexcept {
    (void)szResource;
    (void)category;
    return -1;
}

