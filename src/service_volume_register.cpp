// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceVolumeRegister(const char *szName, const char *szPath, int mapKind) noexcept {
    (void)szName;
    (void)szPath;
    (void)mapKind;
    return -1;
}

