/*
 * Reports a service as an application unless its stored is_application value is exactly "no".
 */
#include "service_internal.h"

extern "C" int TESKServiceIsApp(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    // An empty value or "No" therefore still gives 1.
    return AttributeFlag(szService, "is_application", FlagSense::kSetUnlessNo);
}
