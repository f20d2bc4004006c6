// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceResourceRename(const char *szOriResource, const char *szNewResource, int category) noexcept {
    (void)szOriResource;
    (void)szNewResource;
    (void)category;
    return -1;
}

