#include "service_internal.h"

namespace {

// The name of a type for log lines; a combined or unknown mask has none.
const char *ServiceTypeStrGet(unsigned int type) noexcept {
    switch (type) {
    case SERVICE_TYPE_IP_SENS:
        return "IP_SENS";
    case SERVICE_TYPE_MTU_SENS:
        return "MTU_SENS";
    case SERVICE_TYPE_HOSTNAME_SENS:
        return "HOSTNAME_SENS";
    case SERVICE_TYPE_FILE_PROTOCOL:
        return "FILE_PROTOCOL";
    case SERVICE_TYPE_APP:
        return "APP";
    case SERVICE_TYPE_PACKAGE:
        return "PACKAGE";
    case SERVICE_TYPE_LINK_SENS:
        return "LINK_SENS";
    default:
        return "TYPE_UNKNOWN";
    }
}

bool IsRestart(int action) noexcept { return action == SERVICE_ACTION_RESTART; }

// The word of the per-service and final lines; anything but a reload is
// logged as a restart, refused actions included.
const char *ActionWord(int action) noexcept {
    return action == SERVICE_ACTION_RELOAD ? "reload" : "restart";
}

// The lists of one call, owned by the caller so that they outlive the final line.
struct ActionLists {
    ListOwner &services;
    ListOwner &jobs;
    ListOwner &locks;
};

// The two status codes whose services are left alone; what they mean is the
// platform's.
bool IsSkippedStatus(int status) noexcept { return status == 2 || status == 8; }

// Runs the service's hook at once or collects its init jobs; false on failure.
bool RunHookOrCollectJobs(const char *service, int action, ListOwner &jobs) noexcept {
    // Zeroed before every lookup, as the platform expects it: a hook written
    // without its terminator never picks up the tail of the one before.
    char hook[kHookBufferBytes];
    std::memset(hook, 0, sizeof hook);
    const int found = TLIBServicecfgActionHookGet(service, action, hook, kHookBufferBytes);
    if (found < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to get action hook for service [%s]", service);
        return false;
    }
    if (found == 0) {
        if (TLIBServicecfgInfoGet(service, TLIB_SERVICECFG_UPSTART_JOB, jobs.handle()) < 0) {
            TS_LOG_PLATFORM_ERROR("Failed to get service [%s] upstart job", service);
            return false;
        }
        return true;
    }
    if (ServiceRunHookByAction(hook, action) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to restart/reload service [%s]", service);
        return false;
    }
    return true;
}

// Acts on one listed service; false when anything about it failed.
bool ActOnService(const char *service, int action, ActionLists &lists) noexcept {
    int status = 0;
    if (TLIBServiceStatusGet(service, &status) < 0) {
        return false;
    }
    if (IsSkippedStatus(status)) {
        return true;
    }
    TS_LOG(LOG_INFO, "teskservice: service [%s] %s", service, ActionWord(action));
    // A lock is taken only once its name is recorded: a lock with no name to
    // give it back by would be held for ever. The take's own result is the
    // platform's to act on; a give-back by a thread that does not hold the
    // lock changes nothing there.
    if (IsRestart(action)) {
        if (TLIBCSzListPush(lists.locks.handle(), service) < 0) {
            return false;
        }
        ServiceRestartLockCtl(service, 1);
    }
    return RunHookOrCollectJobs(service, action, lists.jobs);
}

// Restarts or reloads the collected init jobs, then gives the locks back.
bool FinishInitJobs(int action, ActionLists &lists) noexcept {
    if (!IsRestart(action)) {
        return ServicecfgInitJobReload(lists.jobs.get(), 0) >= 0;
    }
    bool succeeded = true;
    if (ServicecfgInitJobRestart(lists.jobs.get(), 0) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to restart service. ");
        succeeded = false;
    }
    for (int i = 0; i < lists.locks.count(); ++i) {
        ServiceRestartLockCtl(TLIBCSzListGet(lists.locks.get(), i), -1);
    }
    return succeeded;
}

// Everything but the final line and the frees; 0 or -1.
int ActOnType(unsigned int type, int action, ActionLists &lists) noexcept {
    if (type == 0 || (action != SERVICE_ACTION_RESTART && action != SERVICE_ACTION_RELOAD)) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    if (!lists.services.Allocate() || !lists.jobs.Allocate() || !lists.locks.Allocate()) {
        return -1;
    }
    const char *typeName = ServiceTypeStrGet(type);
    if (TESKServiceListByType(type, lists.services.handle()) < 0) {
        TS_LOG(LOG_ERR, "TESKServiceListByType [%s] failed", typeName);
        return -1;
    }
    TS_LOG(LOG_INFO, "teskservice: Type [%s] %s", typeName,
           IsRestart(action) ? "restarting" : "reloading");
    int result = 0;
    for (int i = 0; i < lists.services.count(); ++i) {
        if (!ActOnService(TLIBCSzListGet(lists.services.get(), i), action, lists)) {
            result = -1;
        }
    }
    if (!FinishInitJobs(action, lists)) {
        result = -1;
    }
    return result;
}

}  // namespace

extern "C" int TESKServiceTypeAction(unsigned int type, int action) noexcept {
    // Every list is freed on every path, a never-allocated one as null.
    ListOwner jobs{nullptr};
    ListOwner locks{nullptr};
    ListOwner services{nullptr};
    ActionLists lists{services, jobs, locks};
    const int result = ActOnType(type, action, lists);
    TS_LOG(LOG_INFO, "teskservice: Type [%s] %s finished", ServiceTypeStrGet(type),
           ActionWord(action));
    return result;
}

extern "C" int TESKServiceTypeRestart(unsigned int type) noexcept {
    return TESKServiceTypeAction(type, SERVICE_ACTION_RESTART);
}

extern "C" int TESKServiceTypeReload(unsigned int type) noexcept {
    return TESKServiceTypeAction(type, SERVICE_ACTION_RELOAD);
}
