// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceResourceReverseTraversal(const char *szResource, int category, SzList **ppslService) noexcept {
    (void)szResource;
    (void)category;
    (void)ppslService;
    return -1;
}

