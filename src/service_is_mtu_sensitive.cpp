/*
 * Answers from the mtu_sensitive value, where "yes1" fails the whole-word comparison.
 */
#include "service_internal.h"

extern "C" int TESKServiceIsMTUSensitive(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "mtu_sensitive", FlagSense::kSetWhenYes);
}
