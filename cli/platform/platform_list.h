// The platform's string lists and error state, as far as the tool needs them
// to call the library: the public header declares the list type but leaves
// its functions to the core platform library. Lists are held by the one
// ListOwner that the library holds its own with (list_owner.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "list_owner.h"
#include "teskservice.h"

namespace teskcli {

// The entries of a platform list, in order (none for a null list).
std::vector<std::string> ListNames(SzList *list);

// One of a service's lists (TLIB_SERVICECFG_*), in order; none when the
// platform cannot read it.
std::optional<std::vector<std::string>> ReadServiceList(const std::string &service, int category);

// A new list holding `names`, for a ListOwner; null when the platform cannot
// allocate or grow it.
SzList *NewList(const std::vector<std::string> &names);

// Fills the list with every registered service, in the registry's order.
// False when the registry cannot be read.
bool EnumerateRegistry(ListOwner &list);

// The services of `names` whose status is stopped now; one whose status
// cannot be read is left out.
std::vector<std::string> StoppedServices(const std::vector<std::string> &names);

// The service's hook program for `action` (1 start ... 6 resume), read into
// a buffer of the size the library itself gives the platform
// (kHookBufferBytes), so that the tool sees a hook as the library does;
// empty when there is none.
std::string ActionHook(const std::string &name, int action);

// The service a hook for `action` belongs to: the one it names, on a
// platform whose hooks do, else the first registered service whose hook is
// `hook`; empty when none is, or the registry cannot be read.
std::string HookOwner(const std::string &hook, int action);

// The platform's error state, put back as it was at the end of the scope:
// the tool's own reads in the middle of a library call must not leave an
// error the library would then take for its own.
class PlatformErrorKept {
public:
    PlatformErrorKept();
    ~PlatformErrorKept();
    PlatformErrorKept(const PlatformErrorKept &) = delete;
    PlatformErrorKept &operator=(const PlatformErrorKept &) = delete;

private:
    int code_;
    std::string file_;
    int line_;
};

// The platform's last recorded error code (0 when none).
int LastPlatformError();
// Where the platform's last recorded error was raised, as "file:line".
std::string PlatformErrorLocation();
void ClearPlatformError();

}  // namespace teskcli
