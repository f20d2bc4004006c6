/*
 * Pauses the enumerated services for one reason, walking the start order backwards and passing
 * over the skip list and add-on packages. A nonzero bDirect pauses each service at once through
 * the platform; zero only records the pause as run key, stored reason and upstart override, in
 * that order. A failure while the lists are set up ends the call with -1 before a service is
 * touched. A failure on one service is logged and the walk goes on, so 0 does not prove that every
 * pause took hold.
 */
#include "service_internal.h"

namespace {

constexpr int kRunKeyToBeRecorded = 1;
constexpr int kRunKeyRecorded = 3;

// "system" always, then the names of the setting group's skip entry if a
// group is given; false when either cannot be had.
bool FillSkipList(const char *szSetting, ListOwner &skip) noexcept {
    if (TLIBCSzListPush(skip.handle(), "system") < 0) {
        return false;
    }
    // A null group ends the test here: no setting is read and the list holds "system" alone.
    return szSetting == nullptr ||
           TLIBServiceGlobalSettingGet(szSetting, "skip-action-service", skip.handle()) >= 0;
}

bool RecordRunKey(const char *service) noexcept {
    int runKey = 0;
    if (TLIBServicecfgRunKeyGet(service, &runKey) < 0) {
        return false;
    }
    // Only a run key of 1 is rewritten, to 3; with any other value nothing is written and the step
    // succeeds.
    return runKey != kRunKeyToBeRecorded || TLIBServicecfgRunKeySet(service, kRunKeyRecorded) >= 0;
}

// Adds the reason to the service's stored pause reasons unless it is there.
bool RecordPauseReason(const char *service, const char *szReason, ListOwner &reasons) noexcept {
    // One list serves every service of the loop; emptying it keeps the reasons of the service
    // before from being stored with this one.
    TLIBCSzListRemoveAll(reasons.get());
    if (TLIBServicecfgInfoGet(service, TLIB_SERVICECFG_PAUSE_REASON, reasons.handle()) < 0) {
        return false;
    }
    if (TLIBCSzListFind(reasons.get(), szReason) >= 0) {
        return true;
    }
    return TLIBCSzListPush(reasons.handle(), szReason) >= 0 &&
           TLIBServicecfgInfoSet(service, TLIB_SERVICECFG_PAUSE_REASON, reasons.get()) >= 0;
}

// Records the pause to take effect later, stopping at the first failed step.
void RecordPause(const char *service, const char *szReason, ListOwner &reasons) noexcept {
    if (!RecordRunKey(service)) {
        TS_LOG(LOG_ERR, "Faild to set service [%s] runkey", service);
        return;
    }
    if (!RecordPauseReason(service, szReason, reasons)) {
        TS_LOG(LOG_ERR, "Faild to add pause reason [%s] to service [%s]", szReason, service);
        return;
    }
    // Reached only once the run key step and the reason have succeeded, so a failure there leaves
    // the override unset.
    if (ServiceSetOverride(service, 1) < 0) {
        TS_LOG(LOG_ERR, "Faild to add override to service [%s] upstart job", service);
    }
}

bool IsLeftOut(const char *service, const ListOwner &skip) noexcept {
    return TLIBCSzListFind(skip.get(), service) >= 0 || TESKServiceIsPackage(service) == 1;
}

}  // namespace

extern "C" int TESKServicePauseAllByReason(const char *szReason, const char *szSetting,
                                           int bDirect) noexcept {
    if (szReason == nullptr) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    ListOwner skip;
    ListOwner reasons;
    ListOwner services;
    if (!services.Allocate() || !reasons.Allocate() || !skip.Allocate()) {
        return -1;
    }
    if (TLIBServiceEnum(services.handle()) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to enum services");
        return -1;
    }
    if (!FillSkipList(szSetting, skip)) {
        return -1;
    }
    // A failed sort is not fatal: the list is replaced only on success, so the walk then runs
    // backwards through the enumeration order.
    if (TESKServiceSortStartList(services.handle()) < 0) {
        TS_LOG_PLATFORM_ERROR("Failed to sort service list");
    }
    // Dependents first: the reverse of the start order.
    for (int i = services.count() - 1; i >= 0; --i) {
        const char *service = TLIBCSzListGet(services.get(), i);
        if (IsLeftOut(service, skip)) {
            continue;
        }
        TS_LOG(LOG_INFO, "teskservice: pause [%s] by reason [%s] ...", service, szReason);
        if (bDirect == 0) {
            RecordPause(service, szReason, reasons);
        } else if (TLIBServicePauseByReason(service, szReason) < 0) {
            TS_LOG(LOG_ERR, "Pause service [%s] by reason of [%s] failed.", service, szReason);
        }
    }
    return 0;
}
