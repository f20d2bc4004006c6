// Helpers shared by the library's units: logging, argument checks and the
// listing of a resource's users (the owner of a platform list is in
// list_owner.h, shared with the tool and the tests). Everything
// here is internal to the library.
#pragma once

#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "list_owner.h"
#include "teskcore.h"
#include "teskservice.h"

// The platform's last error, read in the order code, file, line right after
// a failed core call (the evaluation order of function arguments is unspecified,
// hence a struct instead of three calls in an argument list).
struct PlatformError {
    int code;
    const char *file;
    int line;
};

inline PlatformError LastPlatformError() noexcept {
    PlatformError error{};
    error.code = TLIBCErrGet();
    error.file = TLIBCErrorGetFile();
    error.line = TLIBCErrorGetLine();
    return error;
}

// Every log line begins with the reporting unit's own file name and line; as a
// macro, so that the file and line are the caller's.
#define TS_LOG(priority, format, ...) \
    syslog((priority), "%s:%d " format, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// A LOG_ERR line after a failed core call, ending in the platform's error.
#define TS_LOG_PLATFORM_ERROR(format, ...)                                          \
    do {                                                                            \
        const PlatformError ts_error_ = LastPlatformError();                        \
        syslog(LOG_ERR, "%s:%d " format "[0x%04X %s:%d]", __FILE_NAME__,            \
               __LINE__ __VA_OPT__(, ) __VA_ARGS__, ts_error_.code, ts_error_.file, \
               ts_error_.line);                                                     \
    } while (0)

// Records a refused argument under the caller's file name and line.
#define TS_RECORD_BAD_PARAMETERS() TLIBCErrSetEx(ERR_BAD_PARAMETERS, __FILE_NAME__, __LINE__)

// Logs the fixed "Invaild Argument" line for a failed check and records the
// error, both with the caller's file name and line.
#define TS_REPORT_INVALID_ARGUMENT(text)                                                           \
    do {                                                                                           \
        syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", __FILE_NAME__, __LINE__, (text), 0); \
        TS_RECORD_BAD_PARAMETERS();                                                                \
    } while (0)

// Fails the calling function with `result` when `condition` does not hold,
// after the "Invaild Argument" line and the error record.
#define TS_CHECK_ARGUMENT(condition, text, result) \
    do {                                           \
        if (!(condition)) {                        \
            TS_REPORT_INVALID_ARGUMENT(text);      \
            return (result);                       \
        }                                          \
    } while (0)

// Fails the calling function with `result` when `condition` does not hold,
// after recording the refused argument under the caller's file name and line;
// no log line.
#define TS_REFUSE_UNLESS(condition, result) \
    do {                                    \
        if (!(condition)) {                 \
            TS_RECORD_BAD_PARAMETERS();     \
            return (result);                \
        }                                   \
    } while (0)

// The two kinds of resource a service can be listed as using.
inline bool IsResourceCategory(int category) noexcept {
    return category == TLIB_SERVICECFG_VOLUME || category == TLIB_SERVICECFG_SHARE;
}

// Allocates `users` and fills it with every service that uses the resource,
// direct users first; false when either step fails.
inline bool ListResourceUsers(const char *szResource, int category, ListOwner &users) noexcept {
    return users.Allocate() &&
           TESKServiceResourceReverseTraversal(szResource, category, users.handle()) >= 0;
}

// Hands the users to `control` first to last, direct users first; the first
// one that fails ends the walk with -1.
template <typename Control>
int ControlUsersUntilFailure(const ListOwner &users, Control control) noexcept {
    for (int i = 0; i < users.count(); ++i) {
        if (control(TLIBCSzListGet(users.get(), i)) < 0) {
            return -1;
        }
    }
    return 0;
}

// The map file of a volume map kind; null for a kind that selects none.
inline const char *VolumeMapFile(int mapKind) noexcept {
    switch (mapKind) {
    case VOLUME_MAP_SERVICE:
        return "/usr/tesk/etc/service_volume.map";
    case VOLUME_MAP_PACKAGE:
        return "/usr/tesk/etc/package_volume.map";
    default:
        return nullptr;
    }
}

// Stands where the map file would in the failure line of a kind that selects
// none, and names the kind.
class NoMapFileText {
public:
    explicit NoMapFileText(int mapKind) noexcept {
        // The text always fits: a kind is at most eleven characters.
        (void)std::snprintf(text_, sizeof text_, "(no map file for kind %d)", mapKind);
    }
    const char *get() const noexcept { return text_; }

private:
    char text_[48] = {};
};

// Which stored word turns an attribute flag over.
enum class FlagSense {
    kSetWhenYes,   // false unless the value is exactly "yes"
    kSetUnlessNo,  // true unless the value is exactly "no"
};

// Answers one attribute flag of a named service from its 32-byte stored value,
// compared whole and never read past the buffer. The null check stays with
// each predicate, so that its log line names its own unit.
inline int AttributeFlag(const char *szService, const char *key, FlagSense sense) noexcept {
    char value[32];
    std::memset(value, 0, sizeof value);
    const bool readable = TLIBServicecfgStrGet(szService, key, value, sizeof value) == 1;
    if (sense == FlagSense::kSetWhenYes) {
        return readable && std::strncmp(value, "yes", sizeof value) == 0 ? 1 : 0;
    }
    return !readable || std::strncmp(value, "no", sizeof value) != 0 ? 1 : 0;
}
