// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceVolumeUnregister(const char *szName, int mapKind) noexcept {
    (void)szName;
    (void)mapKind;
    return -1;
}

