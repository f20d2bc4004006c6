/*
 * Gives 1 only when the service's is_file_protocol value reads exactly "yes".
 */
#include "service_internal.h"

extern "C" int TESKServiceIsFileProtocol(const char *szService) noexcept {
    TS_CHECK_ARGUMENT(szService != nullptr, "((void *)0) != szService", 0);
    return AttributeFlag(szService, "is_file_protocol", FlagSense::kSetWhenYes);
}
