#include <cstdio>
#include <cstring>

#include "service_internal.h"

namespace {

constexpr const char *kNetServiceReason = "ErrNetService";
constexpr int kReasonSize = 1024;
constexpr int kStart = 1;
constexpr int kStop = 0;

void PauseApplications(const char *reason) noexcept {
    if (TESKServiceTypePauseByReason(SERVICE_TYPE_APP, reason) != 0) {
        TS_LOG(LOG_ERR, "TLIBServiceTypePauseByReason(APP) failed");
    }
}

void ResumeApplications(const char *reason) noexcept {
    if (TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, reason) != 0) {
        TS_LOG(LOG_ERR, "TLIBServiceTypeResumeByReason(APP) failed");
    }
}

}  // namespace

// Off stops the add-ons before it pauses the applications; on is the mirror.
// Every step runs whatever the step before it gave.
extern "C" int TESKServiceOnOffALL(int onOff) noexcept {
    switch (onOff) {
    case SERVICE_ONOFF_OFF:
        TESKServiceThirdPartyAll(kStop);
        PauseApplications(kNetServiceReason);
        return 0;
    case SERVICE_ONOFF_ON:
        ResumeApplications(kNetServiceReason);
        TESKServiceThirdPartyAll(kStart);
        return 0;
    default:
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
}

extern "C" int TESKServiceOnOffALLByType(int onOff, const char *szAction,
                                         SzList *pslList) noexcept {
    char reason[kReasonSize];
    std::memset(reason, 0, sizeof reason);
    TS_REFUSE_UNLESS(szAction != nullptr && pslList != nullptr, -1);
    // A longer action name is cut, so the reason may lose its "Action" ending;
    // the same name still gives the same reason in both directions.
    (void)std::snprintf(reason, sizeof reason, "%sAction", szAction);

    switch (onOff) {
    case SERVICE_ONOFF_OFF:
        TESKServiceThirdPartyAllByType(kStop, szAction, pslList);
        PauseApplications(reason);
        return 0;
    case SERVICE_ONOFF_ON:
        ResumeApplications(reason);
        TESKServiceThirdPartyAllByType(kStart, szAction, pslList);
        return 0;
    default:
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
}
