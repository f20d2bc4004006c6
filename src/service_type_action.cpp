// Placeholder until the unit is written.
#include "service_internal.h"

extern "C" int TESKServiceTypeAction(unsigned int type, int action) noexcept {
    (void)type;
    (void)action;
    return -1;
}

extern "C" int TESKServiceTypeRestart(unsigned int type) noexcept {
    (void)type;
    return -1;
}

extern "C" int TESKServiceTypeReload(unsigned int type) noexcept {
    (void)type;
    return -1;
}

