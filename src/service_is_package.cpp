/*
 * Tests is_package for an exact "yes"; an unreadable value means 0.
 */
#include "service_internal.h"

extern "C" int TESKServiceIsPackage(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "is_package", FlagSense::kSetWhenYes);
}
