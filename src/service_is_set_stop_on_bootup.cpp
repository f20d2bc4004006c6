/*
 * Reads the set_stop_on_bootup flag without stopping or changing the service.
 */
#include "service_internal.h"

extern "C" int TESKServiceIsSetStopOnBootup(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "set_stop_on_bootup", FlagSense::kSetWhenYes);
}
