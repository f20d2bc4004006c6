// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceSortStartList(SzList **ppServList) noexcept {
    (void)ppServList;
    return -1;
}

