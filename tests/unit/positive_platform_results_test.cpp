// Where the platform fails a call only by a negative result, or says yes by
// any non-zero one, every positive answer is the plain success. Each case
// runs one call of the library twice on the same platform: once on the
// double's own answers, then with one platform function answering a
// positive number after doing its work. Both runs must agree on the result,
// on every platform call made and on every log line. The cases together
// reach every unit of the library.
#include <glob.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform_fixture.h"

namespace {

teskdouble::RecordingPlatform &Double() { return teskdouble::Platform(); }

// The functions whose success is any result that is not negative, or whose
// yes is any non-zero one (TLIBServiceIsSupport, TLIBCIsOrmix), or whose
// success is any positive one (TLIBCSzListDump2Str).
const std::vector<std::string> kAnyPositiveSucceeds = {"TLIBCSzListPush",
                                                       "TLIBCSzListRemove",
                                                       "TLIBCSzListRemoveAll",
                                                       "TLIBCSzListDump2Str",
                                                       "TLIBCExec",
                                                       "TLIBCFileSetKeyValue",
                                                       "TLIBCFileRemoveKey",
                                                       "TLIBCIsOrmix",
                                                       "TLIBServiceEnum",
                                                       "TLIBServiceIsSupport",
                                                       "TLIBServiceStatusGet",
                                                       "TLIBServicePause",
                                                       "TLIBServiceResume",
                                                       "TLIBServiceStop",
                                                       "TLIBServicePauseByReason",
                                                       "TLIBServiceResumeByReason",
                                                       "TLIBServiceGlobalSettingGet",
                                                       "TLIBServicecfgInfoGet",
                                                       "TLIBServicecfgInfoSet",
                                                       "TLIBServicecfgRunKeyGet",
                                                       "TLIBServicecfgRunKeySet",
                                                       "ServiceRunHookByAction",
                                                       "ServiceRestartLockCtl",
                                                       "ServicecfgInitJobRestart",
                                                       "ServicecfgInitJobReload",
                                                       "ServiceSetOverride",
                                                       "VolumePathParseEx",
                                                       "TESKFSUuidGet",
                                                       "TESKShareEnumByMntPath"};

constexpr int kPositive = 7;
constexpr const char *kScripts = "/usr/local/etc/rc.d/*.sh";
constexpr const char *kVolume = "/share/V1";

struct Scenario {
    std::string name;
    std::function<int()> call;
};

void PrintTo(const Scenario &scenario, std::ostream *os) { *os << scenario.name; }

// One platform for every case, rich enough that each unit reaches the calls
// above on its success path: applications with a hook and with init jobs, a
// dependency, a held pause reason, a run key to record, a script, a volume
// with a share in use, volume maps kept.
void AddAppliance() {
    teskdouble::RecordingPlatform &platform = Double();
    platform.AddService("hooked")
        .Set("ip_sensitive", "yes")
        .Hook(SERVICE_ACTION_RESTART, "/hooks/restart")
        .Hook(SERVICE_ACTION_RELOAD, "/hooks/reload")
        .List(TLIB_SERVICECFG_SHARE, {"docs"})
        .List(TLIB_SERVICECFG_DEPEND, {"jobbed"});
    platform.AddService("jobbed")
        .Set("ip_sensitive", "yes")
        .RunKey(1)
        .Status(teskdouble::kStatusPaused)
        .List(TLIB_SERVICECFG_UPSTART_JOB, {"job"})
        .List(TLIB_SERVICECFG_PAUSE_REASON, {"ErrNetService", "r", "actAction"});
    platform.AddService("pkg").Set("is_package", "yes");
    platform.SetGlobalSetting("grp", "skip-action-service", {"pkg"});
    platform.SetGlobResult(kScripts, {"/usr/local/etc/rc.d/10.sh"});
    platform.AddVolume(kVolume, "uuid-1");
    platform.AddShare("docs", kVolume);
    platform.SetOrmix(true);
    platform.SetKeyValueFile("/usr/tesk/etc/service_volume.map", {{"hooked", "uuid-0"}});
}

int WithCallerList(const std::function<int(SzList **)> &call) {
    SzList *list = Double().NewList({"jobbed", "pkg"});
    return call(&list);
}

const std::vector<Scenario> kScenarios = {
    {"ListByType",
     [] {
         return WithCallerList([](SzList **out) {
             return TESKServiceListByType(SERVICE_TYPE_IP_SENS | SERVICE_TYPE_APP, out);
         });
     }},
    {"TypeRestart", [] { return TESKServiceTypeRestart(SERVICE_TYPE_IP_SENS); }},
    {"TypeReload", [] { return TESKServiceTypeReload(SERVICE_TYPE_IP_SENS); }},
    {"SortStartList",
     [] {
         return WithCallerList([](SzList **list) {
             const int result = TESKServiceSortStartList(list);
             TLIBCSzListFree(*list);  // the sorted list is the caller's
             return result;
         });
     }},
    {"TypePauseByReason", [] { return TESKServiceTypePauseByReason(SERVICE_TYPE_APP, "r"); }},
    {"TypeResumeByReason", [] { return TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, "r"); }},
    {"PauseAllDirect", [] { return TESKServicePauseAllByReason("n", "grp", 1); }},
    {"PauseAllRecording", [] { return TESKServicePauseAllByReason("n", "grp", 0); }},
    {"ResumeAll", [] { return TESKServiceResumeAllByReason("ErrNetService"); }},
    {"ThirdPartyAll", [] { return TESKServiceThirdPartyAll(1); }},
    {"ThirdPartyAllByType",
     [] {
         return WithCallerList(
             [](SzList **list) { return TESKServiceThirdPartyAllByType(0, "act", *list); });
     }},
    {"OnOffOff", [] { return TESKServiceOnOffALL(SERVICE_ONOFF_OFF); }},
    {"OnOffOn", [] { return TESKServiceOnOffALL(SERVICE_ONOFF_ON); }},
    {"OnOffByType",
     [] {
         return WithCallerList([](SzList **list) {
             return TESKServiceOnOffALLByType(SERVICE_ONOFF_ON, "act", *list);
         });
     }},
    {"UsersOfShare",
     [] {
         return WithCallerList([](SzList **out) {
             return TESKServiceResourceReverseTraversal("docs", TLIB_SERVICECFG_SHARE, out);
         });
     }},
    {"UsersOfVolume",
     [] {
         return WithCallerList([](SzList **out) {
             return TESKServiceResourceReverseTraversal(kVolume, TLIB_SERVICECFG_VOLUME, out);
         });
     }},
    {"Permit", [] { return TESKServiceResourcePermit("docs", TLIB_SERVICECFG_SHARE); }},
    {"Forbid", [] { return TESKServiceResourceForbid("docs", TLIB_SERVICECFG_SHARE); }},
    {"Remove", [] { return TESKServiceResourceRemove(kVolume, TLIB_SERVICECFG_VOLUME); }},
    {"Rename", [] { return TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE); }},
    {"VolumeRegister",
     [] { return TESKServiceVolumeRegister("web", "/share/V1/web", VOLUME_MAP_SERVICE); }},
    {"VolumeUnregister", [] { return TESKServiceVolumeUnregister("hooked", VOLUME_MAP_SERVICE); }},
};

// What one run left behind, for comparison.
struct Outcome {
    int result = 0;
    std::vector<std::string> calls;
    std::vector<std::string> log;
};

class PositivePlatformResultTest : public PlatformTest,
                                   public testing::WithParamInterface<Scenario> {
protected:
    // Runs the scenario on a fresh appliance, `answer` scripted first; the
    // lists and locks are checked before the double is reset for the next.
    static Outcome RunOnce(const std::function<void()> &answer) {
        platform().Reset();
        AddAppliance();
        answer();
        Outcome run;
        run.result = GetParam().call();
        run.calls = platform().CallTexts();
        run.log = platform().LogTexts();
        EXPECT_THAT(platform().LiveLibraryLists(), testing::IsEmpty());
        EXPECT_THAT(platform().Misuses(), testing::IsEmpty());
        EXPECT_THAT(platform().HeldLocks(), testing::IsEmpty());
        return run;
    }
};

INSTANTIATE_TEST_SUITE_P(EveryUnit, PositivePlatformResultTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &param) {
                             return param.param.name;
                         });

TEST_P(PositivePlatformResultTest, IsTakenAsThePlainSuccess) {
    const Outcome plain = RunOnce([] {});
    int answered = 0;
    for (const std::string &function : kAnyPositiveSucceeds) {
        const bool called =
            std::any_of(plain.calls.begin(), plain.calls.end(),
                        [&](const std::string &call) { return call.starts_with(function + "("); });
        if (!called) {
            continue;
        }
        ++answered;
        SCOPED_TRACE(function + " answering " + std::to_string(kPositive));
        const Outcome positive = RunOnce(
            [&] { Double().Fail(function).CallingThrough().WithoutError().Returns(kPositive); });
        EXPECT_EQ(positive.result, plain.result);
        EXPECT_EQ(positive.calls, plain.calls);
        EXPECT_EQ(positive.log, plain.log);
    }
    EXPECT_GT(answered, 0) << "the scenario reaches none of the functions";
}

}  // namespace
