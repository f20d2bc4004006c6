/*
 * Reads link_sensitive for one service, counting a failed read as not set.
 */
#include "service_internal.h"

extern "C" int TESKServiceIsLinkSensitive(const char *szService) noexcept {
    // AttributeFlag passes the name on unchecked, so null must return here.
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "link_sensitive", FlagSense::kSetWhenYes);
}
