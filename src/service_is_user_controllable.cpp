/*
 * Treats a service as user controllable until its stored value is exactly "no".
 */
#include "service_internal.h"

// Null gives 0 here, although a failed read gives 1.
extern "C" int TESKServiceIsUserControllable(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "user_controllable", FlagSense::kSetUnlessNo);
}
