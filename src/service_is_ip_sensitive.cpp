/*
 * Turns the stored ip_sensitive word into 1 or 0; "Yes" gives 0.
 */
#include "service_internal.h"

extern "C" int TESKServiceIsIPSensitive(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "ip_sensitive", FlagSense::kSetWhenYes);
}
