/*
 * Reads a service's "support_one_click_enable" attribute as a yes flag, answering 0 for a null
 * name.
 */
#include "service_internal.h"

extern "C" int TESKServiceSupportOneClickEnable(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "support_one_click_enable", FlagSense::kSetWhenYes);
}
