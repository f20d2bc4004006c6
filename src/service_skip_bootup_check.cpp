/*
 * Reads a service's "skip_bootup_check" attribute as a yes flag, answering 0 for a null name.
 */
#include "service_internal.h"

extern "C" int TESKServiceSkipBootupCheck(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "skip_bootup_check", FlagSense::kSetWhenYes);
}
