/*
 * Drives restart and reload of a whole service type against a recording platform double, then
 * checks the result, the order of platform calls and the log. Tests register services and script
 * failures first, because the call under test walks the services in registration order. The walk
 * reads a matching service's status, then runs its hook at once or collects its init jobs, and the
 * collected jobs go out in one call at the end. Restart also holds a lock per service until those
 * jobs are handled. Parameterised suites cover refused arguments, type names, empty matches,
 * failing steps and failing allocations.
 */
#include <syslog.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Info lines carry the "teskservice: " prefix that Err lines lack, so using the wrong helper fails
// on the text as well as on the severity.
LogLine Info(const std::string &text) {
    return {LOG_INFO, "service_type_action.cpp:N teskservice: " + text};
}
LogLine Err(const std::string &text) { return {LOG_ERR, "service_type_action.cpp:N " + text}; }

// Gives the lambdas in the parameter tables a way to the platform, since they are written at
// namespace scope, outside the fixtures whose tests call platform().
teskdouble::RecordingPlatform &Double() { return teskdouble::Platform(); }

// Tail expected on log lines that quote the error a scripted Fail() left behind. The line for a
// failed listing does not have it.
const std::string kInjected = "[0x0BAD injected.c:77]";

// Lists in the order the function allocates them: service, job, lock.
const std::string kJobList = "#2";
// These tokens follow from allocation order, the service list being #1. Reordering the allocations
// in the unit breaks both constants and the frees listed in the allocation cases.
const std::string kLockList = "#3";

class TypeActionTest : public PlatformTest {
protected:
    // Applications of every kind a walk meets (a hook for both actions, for
    // one, for none; skipped statuses), plus one that is not an application.
    // Init jobs of a service with a hook are never collected.
    static void AddMixedRegistry() {
        // Actions are given by number: 2 is looked up on restart, 3 on reload. With a hook for
        // both, hooked-job must be absent from the job list of either action.
        platform()
            .AddService("hooked")
            .Hook(2, "/hooks/hooked restart")
            .Hook(3, "/hooks/hooked reload")
            .List(TLIB_SERVICECFG_UPSTART_JOB, {"hooked-job"});
        platform().AddService("jobbed").List(TLIB_SERVICECFG_UPSTART_JOB, {"job1", "job2"});
        // The hook and the job are bait: if the status check were lost, /hooks/paused would run on
        // restart, and the job would be collected on reload, where no hook stands in its way.
        platform()
            .AddService("paused")
            .Status(teskdouble::kStatusPaused)
            .Hook(2, "/hooks/paused")
            .List(TLIB_SERVICECFG_UPSTART_JOB, {"never"});
        platform()
            .AddService("stopped")
            .Status(teskdouble::kStatusStopped)
            .Hook(2, "/hooks/stopped")
            .Hook(3, "/hooks/s");
        // Separates the two actions: restart runs the hook and leaves job4 alone, while reload
        // finds no hook for 3 and collects job4.
        platform()
            .AddService("restartonly")
            .Hook(2, "/hooks/restartonly")
            .List(TLIB_SERVICECFG_UPSTART_JOB, {"job4"});
        // Registered after restartonly, so on reload job3 must follow job4; a list sorted by name
        // would not pass.
        platform().AddService("plain").List(TLIB_SERVICECFG_UPSTART_JOB, {"job3"});
        platform()
            .AddService("notapp")
            .Set("is_application", "no")
            .List(TLIB_SERVICECFG_UPSTART_JOB, {"other"});
    }

    // Returns the jobs from the single call to the function. Zero or several calls add a failure
    // and give an empty list, so a test expecting an empty list cannot pass just because the call
    // was missing. ADD_FAILURE is used because gtest's fatal assertions need a function returning
    // void.
    static std::vector<std::string> InitJobsPassedTo(const std::string &function) {
        const std::vector<teskdouble::Call> calls = platform().CallsTo(function);
        if (calls.size() != 1) {
            ADD_FAILURE() << function << " called " << calls.size() << " times";
            return {};
        }
        return calls[0].lists.at(0);
    }
};

// Two phases are checked: hooks run during the walk, one service at a time, while jobs wait in one
// list that is restarted once after the last service. Locks are given back after that, in the
// order they were taken.
TEST_F(TypeActionTest, RestartRunsHooksAtOnceAndRestartsCollectedJobsUnderLocks) {
    AddMixedRegistry();
    std::vector<std::string> locksDuringHook;
    std::vector<std::string> locksDuringJobs;
    // Fail() serves as a probe here: with Returns(0), WithoutError() and CallingThrough() the call
    // still succeeds, and Runs() notes the locks held at that moment. The argument match keeps the
    // later hook of restartonly from overwriting the snapshot.
    platform()
        .Fail("ServiceRunHookByAction")
        .WithArg(0, "/hooks/hooked restart")
        .Returns(0)
        .WithoutError()
        .CallingThrough()
        .Runs([&] { locksDuringHook = platform().HeldLocks(); });
    platform()
        .Fail("ServicecfgInitJobRestart")
        .Returns(0)
        .WithoutError()
        .CallingThrough()
        .Runs([&] { locksDuringJobs = platform().HeldLocks(); });

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), 0);

    // The reload function is in the filter although no such call is expected, so a stray one would
    // fail the comparison. Paused and stopped services go no further than the status read, and a
    // service with a hook has no TLIBServicecfgInfoGet call.
    EXPECT_THAT(platform().CallTexts({"TLIBServiceStatusGet", "ServiceRestartLockCtl",
                                      "TLIBServicecfgActionHookGet", "ServiceRunHookByAction",
                                      "TLIBServicecfgInfoGet", "ServicecfgInitJobRestart",
                                      "ServicecfgInitJobReload"}),
                ElementsAreArray(std::vector<std::string>{
                    "TLIBServiceStatusGet(hooked, &int)",
                    "ServiceRestartLockCtl(hooked, 1)",
                    "TLIBServicecfgActionHookGet(hooked, 2, zeroed, 1024)",
                    "ServiceRunHookByAction(/hooks/hooked restart, 2)",
                    "TLIBServiceStatusGet(jobbed, &int)",
                    "ServiceRestartLockCtl(jobbed, 1)",
                    "TLIBServicecfgActionHookGet(jobbed, 2, zeroed, 1024)",
                    "TLIBServicecfgInfoGet(jobbed, 4, &" + kJobList + ")",
                    "TLIBServiceStatusGet(paused, &int)",
                    "TLIBServiceStatusGet(stopped, &int)",
                    "TLIBServiceStatusGet(restartonly, &int)",
                    "ServiceRestartLockCtl(restartonly, 1)",
                    "TLIBServicecfgActionHookGet(restartonly, 2, zeroed, 1024)",
                    "ServiceRunHookByAction(/hooks/restartonly, 2)",
                    "TLIBServiceStatusGet(plain, &int)",
                    "ServiceRestartLockCtl(plain, 1)",
                    "TLIBServicecfgActionHookGet(plain, 2, zeroed, 1024)",
                    "TLIBServicecfgInfoGet(plain, 4, &" + kJobList + ")",
                    "ServicecfgInitJobRestart(" + kJobList + ", 0)",
                    "ServiceRestartLockCtl(hooked, -1)",
                    "ServiceRestartLockCtl(jobbed, -1)",
                    "ServiceRestartLockCtl(restartonly, -1)",
                    "ServiceRestartLockCtl(plain, -1)",
                }));
    // hooked-job and job4 are missing because their services ran a hook instead, and the job of
    // notapp because that service is outside the type.
    EXPECT_THAT(InitJobsPassedTo("ServicecfgInitJobRestart"), ElementsAre("job1", "job2", "job3"));
    // One lock is held at this point, so a service is locked just before its own hook and not
    // together with the others up front.
    EXPECT_THAT(locksDuringHook, ElementsAre("hooked"));
    // The names come back in alphabetical order here; the locks were taken with restartonly before
    // plain.
    EXPECT_THAT(locksDuringJobs, ElementsAre("hooked", "jobbed", "plain", "restartonly"));
    // Each lock is recorded before it is taken.
    EXPECT_THAT(platform().CallTexts({"TLIBCSzListPush"}),
                testing::IsSupersetOf({"TLIBCSzListPush(&" + kLockList + ", hooked)"}));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [APP] restarting"), Info("service [hooked] restart"),
                            Info("service [jobbed] restart"), Info("service [restartonly] restart"),
                            Info("service [plain] restart"), Info("Type [APP] restart finished")));
}

TEST_F(TypeActionTest, ReloadTakesNoLockAndReloadsJobsOfServicesWithoutReloadHook) {
    AddMixedRegistry();

    EXPECT_EQ(TESKServiceTypeReload(SERVICE_TYPE_APP), 0);

    EXPECT_THAT(platform().CallsTo("ServiceRestartLockCtl"), IsEmpty());
    EXPECT_THAT(platform().CallsTo("ServicecfgInitJobRestart"), IsEmpty());
    // The stopped service has a hook for 3 as well; its absence shows that reload checks the
    // status before the hook.
    EXPECT_THAT(platform().CallTexts({"ServiceRunHookByAction"}),
                ElementsAre("ServiceRunHookByAction(/hooks/hooked reload, 3)"));
    // restartonly has a hook for the other action only: its jobs are reloaded.
    EXPECT_THAT(InitJobsPassedTo("ServicecfgInitJobReload"),
                ElementsAre("job1", "job2", "job4", "job3"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [APP] reloading"), Info("service [hooked] reload"),
                            Info("service [jobbed] reload"), Info("service [restartonly] reload"),
                            Info("service [plain] reload"), Info("Type [APP] reload finished")));
}

struct RefusedCase {
    unsigned int type;
    int action;
    std::string finalLine;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of its
// struct; without it a failing case would be shown as raw bytes.
void PrintTo(const RefusedCase &refused, std::ostream *os) {
    *os << "type " << refused.type << ", action " << refused.action;
}

class TypeActionRefusedTest : public TypeActionTest,
                              public testing::WithParamInterface<RefusedCase> {};

TEST_P(TypeActionRefusedTest, RecordsBadParametersAndWritesOnlyTheFinalLine) {
    // A valid service is registered so that a call wrongly let through would leave extra calls and
    // log lines.
    platform().AddService("a").List(TLIB_SERVICECFG_UPSTART_JOB, {"ja"});

    EXPECT_EQ(TESKServiceTypeAction(GetParam().type, GetParam().action), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_type_action.cpp");
    // Without a filter CallTexts() gives the whole recording: the error is set, then the cleanup
    // frees three lists that are still null, so the arguments are checked before the first
    // allocation. The line number is read back from the platform, which keeps the test independent
    // of edits to the unit.
    EXPECT_THAT(platform().CallTexts(),
                ElementsAre("TLIBCErrSetEx(3328, service_type_action.cpp, " +
                                std::to_string(platform().ErrorLine()) + ")",
                            "TLIBCSzListFree((null))", "TLIBCSzListFree((null))",
                            "TLIBCSzListFree((null))"));
    EXPECT_THAT(NormalizedLog(), ElementsAre(Info(GetParam().finalLine)));
}

// Actions 1 and 4 lie just outside the accepted 2 and 3. An unaccepted action is worded as
// restart, so action 7 ends with "restart finished", and a known type is still named when the
// action is the bad argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TypeActionRefusedTest,
    testing::Values(RefusedCase{0, SERVICE_ACTION_RESTART, "Type [TYPE_UNKNOWN] restart finished"},
                    RefusedCase{0, SERVICE_ACTION_RELOAD, "Type [TYPE_UNKNOWN] reload finished"},
                    RefusedCase{0, 7, "Type [TYPE_UNKNOWN] restart finished"},
                    RefusedCase{SERVICE_TYPE_APP, 1, "Type [APP] restart finished"},
                    RefusedCase{SERVICE_TYPE_APP, 4, "Type [APP] restart finished"},
                    RefusedCase{SERVICE_TYPE_IP_SENS, -1, "Type [IP_SENS] restart finished"}));

struct TypeNameCase {
    unsigned int type;
    std::string name;
};

void PrintTo(const TypeNameCase &typeName, std::ostream *os) {
    *os << "type " << typeName.type << " " << typeName.name;
}

class TypeActionTypeNameTest : public TypeActionTest,
                               public testing::WithParamInterface<TypeNameCase> {};

// No service is registered, so the log is reduced to the two lines that carry the type name.
// Unlike mask 0, a mask without a name is not refused: the result is still 0.
TEST_P(TypeActionTypeNameTest, NamesOnlySingleKnownBits) {
    EXPECT_EQ(TESKServiceTypeReload(GetParam().type), 0);

    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [" + GetParam().name + "] reloading"),
                            Info("Type [" + GetParam().name + "] reload finished")));
}

// 3 and 0x41 each combine two bits, and 0x80 is a single bit with no name. 0xFFFFFFFF sets every
// bit, and still no known name is picked out of it.
INSTANTIATE_TEST_SUITE_P(Masks, TypeActionTypeNameTest,
                         testing::Values(TypeNameCase{SERVICE_TYPE_IP_SENS, "IP_SENS"},
                                         TypeNameCase{SERVICE_TYPE_MTU_SENS, "MTU_SENS"},
                                         TypeNameCase{SERVICE_TYPE_HOSTNAME_SENS, "HOSTNAME_SENS"},
                                         TypeNameCase{SERVICE_TYPE_FILE_PROTOCOL, "FILE_PROTOCOL"},
                                         TypeNameCase{SERVICE_TYPE_APP, "APP"},
                                         TypeNameCase{SERVICE_TYPE_PACKAGE, "PACKAGE"},
                                         TypeNameCase{SERVICE_TYPE_LINK_SENS, "LINK_SENS"},
                                         TypeNameCase{3, "TYPE_UNKNOWN"},
                                         TypeNameCase{0x41, "TYPE_UNKNOWN"},
                                         TypeNameCase{0x80, "TYPE_UNKNOWN"},
                                         TypeNameCase{0xFFFFFFFFu, "TYPE_UNKNOWN"}));

// One shared bit is enough to match: ip and mtu each carry one of the two flags. The service
// between them has neither and must be passed over.
TEST_F(TypeActionTest, TwoBitMaskActsOnBothTypesUnderTheUnknownName) {
    platform().AddService("ip").Set("ip_sensitive", "yes").Set("is_application", "no");
    platform().AddService("none").Set("is_application", "no");
    platform().AddService("mtu").Set("mtu_sensitive", "yes").Set("is_application", "no");

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_IP_SENS | SERVICE_TYPE_MTU_SENS), 0);

    EXPECT_THAT(
        NormalizedLog(),
        ElementsAre(Info("Type [TYPE_UNKNOWN] restarting"), Info("service [ip] restart"),
                    Info("service [mtu] restart"), Info("Type [TYPE_UNKNOWN] restart finished")));
}

struct EmptyMaskCase {
    int action;
    std::string function;
    std::vector<LogLine> log;
};

void PrintTo(const EmptyMaskCase &emptyMask, std::ostream *os) { *os << emptyMask.function; }

class TypeActionNoMatchTest : public TypeActionTest,
                              public testing::WithParamInterface<EmptyMaskCase> {};

TEST_P(TypeActionNoMatchTest, StillCallsTheInitJobsWithAnEmptyList) {
    platform().AddService("app");

    EXPECT_EQ(TESKServiceTypeAction(SERVICE_TYPE_LINK_SENS, GetParam().action), 0);

    EXPECT_THAT(InitJobsPassedTo(GetParam().function), IsEmpty());
    EXPECT_THAT(platform().CallsTo("TLIBServiceStatusGet"), IsEmpty());
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(Actions, TypeActionNoMatchTest,
                         testing::Values(EmptyMaskCase{SERVICE_ACTION_RESTART,
                                                       "ServicecfgInitJobRestart",
                                                       {Info("Type [LINK_SENS] restarting"),
                                                        Info("Type [LINK_SENS] restart finished")}},
                                         EmptyMaskCase{
                                             SERVICE_ACTION_RELOAD,
                                             "ServicecfgInitJobReload",
                                             {Info("Type [LINK_SENS] reloading"),
                                              Info("Type [LINK_SENS] reload finished")}}));

// One failing service "b" between two that succeed.
struct ServiceFailureCase {
    std::string name;
    // Run inside the test body once the services exist, as HookRunFails changes b, which must
    // already be registered.
    std::function<void()> script;
    std::vector<std::string> locks;
    // Spliced between the lines of a and c; empty when b fails before its own line is written.
    std::vector<LogLine> bLines;
};

void PrintTo(const ServiceFailureCase &failure, std::ostream *os) { *os << failure.name; }

class TypeActionServiceFailureTest : public TypeActionTest,
                                     public testing::WithParamInterface<ServiceFailureCase> {};

TEST_P(TypeActionServiceFailureTest, OthersAreStillActedOnAndTheResultIsFailure) {
    // a goes the hook way and c the init job way, so both are shown to survive a failure between
    // them.
    platform().AddService("a").Hook(2, "/hooks/a");
    platform().AddService("b");
    platform().AddService("c").List(TLIB_SERVICECFG_UPSTART_JOB, {"jc"});
    GetParam().script();

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    // Contains rather than an exact list, because in HookRunFails the hook of b is called too.
    EXPECT_THAT(platform().CallTexts({"ServiceRunHookByAction"}),
                testing::Contains("ServiceRunHookByAction(/hooks/a, 2)"));
    EXPECT_THAT(InitJobsPassedTo("ServicecfgInitJobRestart"), testing::Contains("jc"));
    EXPECT_THAT(platform().CallTexts({"ServiceRestartLockCtl"}),
                ElementsAreArray(GetParam().locks));
    std::vector<LogLine> log{Info("Type [APP] restarting"), Info("service [a] restart")};
    log.insert(log.end(), GetParam().bLines.begin(), GetParam().bLines.end());
    log.push_back(Info("service [c] restart"));
    log.push_back(Info("Type [APP] restart finished"));
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(log));
}

const std::vector<std::string> kLocksWithoutB{
    "ServiceRestartLockCtl(a, 1)", "ServiceRestartLockCtl(c, 1)", "ServiceRestartLockCtl(a, -1)",
    "ServiceRestartLockCtl(c, -1)"};
// A failure after the take does not release b early: its lock is given back in turn at the end,
// with the others.
const std::vector<std::string> kLocksWithB{
    "ServiceRestartLockCtl(a, 1)",  "ServiceRestartLockCtl(b, 1)",  "ServiceRestartLockCtl(c, 1)",
    "ServiceRestartLockCtl(a, -1)", "ServiceRestartLockCtl(b, -1)", "ServiceRestartLockCtl(c, -1)"};

// The expected lines show where the service line is written: an unreadable status leaves none,
// while a lock that cannot be recorded still leaves it, so the line falls between those two steps.
INSTANTIATE_TEST_SUITE_P(
    Steps, TypeActionServiceFailureTest,
    testing::Values(
        ServiceFailureCase{"StatusUnreadable",
                           [] { Double().Fail("TLIBServiceStatusGet").WithArg(0, "b"); },
                           kLocksWithoutB,
                           {}},
        ServiceFailureCase{"HookLookupFails",
                           [] { Double().Fail("TLIBServicecfgActionHookGet").WithArg(0, "b"); },
                           kLocksWithB,
                           {Info("service [b] restart"),
                            Err("Failed to get action hook for service [b]" + kInjected)}},
        ServiceFailureCase{
            "HookRunFails",
            [] {
                // b has no hook until now. The failure is matched on the command text, so the hook
                // of a still succeeds.
                Double().Service("b").Hook(2, "/hooks/b");
                Double().Fail("ServiceRunHookByAction").WithArg(0, "/hooks/b");
            },
            kLocksWithB,
            {Info("service [b] restart"), Err("Failed to restart/reload service [b]" + kInjected)}},
        ServiceFailureCase{"InitJobLookupFails",
                           [] { Double().Fail("TLIBServicecfgInfoGet").WithArg(0, "b"); },
                           kLocksWithB,
                           {Info("service [b] restart"),
                            Err("Failed to get service [b] upstart job" + kInjected)}},
        // A lock whose name cannot be recorded would never be given back:
        // it is not taken, and the service is left alone.
        ServiceFailureCase{
            "LockNotRecorded",
            [] { Double().Fail("TLIBCSzListPush").WithArg(0, "&" + kLockList).WithArg(1, "b"); },
            kLocksWithoutB,
            {Info("service [b] restart")}}),
    [](const testing::TestParamInfo<ServiceFailureCase> &param) { return param.param.name; });

// The take's result is not read: a service whose take fails is restarted in
// the same order of calls, and its give-back is left to the platform, which
// refuses one by a thread that does not hold the lock.
TEST_F(TypeActionTest, AFailedLockTakeIsNotReadAndTheCallsKeepTheirOrder) {
    platform().AddService("b").Hook(2, "/hooks/b");
    // The match on 1 limits the failure to the take; the give-back passes -1 and is not scripted.
    platform().Fail("ServiceRestartLockCtl").WithArg(0, "b").WithArg(1, 1);

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), 0);

    EXPECT_THAT(platform().CallTexts({"ServiceRestartLockCtl", "TLIBServicecfgActionHookGet",
                                      "ServiceRunHookByAction", "ServicecfgInitJobRestart"}),
                ElementsAre("ServiceRestartLockCtl(b, 1)",
                            testing::StartsWith("TLIBServicecfgActionHookGet(b, 2, "),
                            "ServiceRunHookByAction(/hooks/b, 2)",
                            "ServicecfgInitJobRestart(" + kJobList + ", 0)",
                            "ServiceRestartLockCtl(b, -1)"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [APP] restarting"), Info("service [b] restart"),
                            Info("Type [APP] restart finished")));
}

TEST_F(TypeActionTest, FailedInitJobRestartIsLoggedAndLocksAreStillGivenBack) {
    platform().AddService("a").List(TLIB_SERVICECFG_UPSTART_JOB, {"ja"});
    platform().Fail("ServicecfgInitJobRestart");

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    // The give-back must follow a failed restart too, or the service would stay locked.
    EXPECT_THAT(
        platform().CallTexts({"ServicecfgInitJobRestart", "ServiceRestartLockCtl"}),
        ElementsAre("ServiceRestartLockCtl(a, 1)", "ServicecfgInitJobRestart(" + kJobList + ", 0)",
                    "ServiceRestartLockCtl(a, -1)"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [APP] restarting"), Info("service [a] restart"),
                            Err("Failed to restart service. " + kInjected),
                            Info("Type [APP] restart finished")));
}

// Differs from restart, where the same failure is logged: here the return value is what tells the
// caller.
TEST_F(TypeActionTest, FailedInitJobReloadFailsWithoutALine) {
    platform().AddService("a").List(TLIB_SERVICECFG_UPSTART_JOB, {"ja"});
    platform().Fail("ServicecfgInitJobReload");

    EXPECT_EQ(TESKServiceTypeReload(SERVICE_TYPE_APP), -1);

    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Info("Type [APP] reloading"), Info("service [a] reload"),
                            Info("Type [APP] reload finished")));
}

TEST_F(TypeActionTest, FailedListingActsOnNothing) {
    platform().AddService("a").List(TLIB_SERVICECFG_UPSTART_JOB, {"ja"});
    platform().Fail("TLIBServiceEnum");

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    EXPECT_THAT(platform().CallsTo(
                    {"TLIBServiceStatusGet", "ServiceRestartLockCtl", "ServicecfgInitJobRestart"}),
                IsEmpty());
    // The opening "restarting" line is missing because it is written after a successful listing;
    // the closing line is written even so.
    EXPECT_THAT(NormalizedLog(), ElementsAre(Err("TESKServiceListByType [APP] failed"),
                                             Info("Type [APP] restart finished")));
}

struct AllocationCase {
    // Counts allocations from 1, so 4 is the one made inside the listing.
    int failingCall;
    // Cleanup frees the service, lock and job lists in that order, not in the order of allocation.
    // When the third allocation fails, for example, the service list #1 is freed, then the null
    // lock list, then the job list #2.
    std::vector<std::string> frees;
    std::vector<LogLine> log;
};

void PrintTo(const AllocationCase &allocation, std::ostream *os) {
    *os << "allocation " << allocation.failingCall << " fails";
}

class TypeActionAllocationTest : public TypeActionTest,
                                 public testing::WithParamInterface<AllocationCase> {};

TEST_P(TypeActionAllocationTest, FreesEveryListAndActsOnNothing) {
    platform().AddService("a").List(TLIB_SERVICECFG_UPSTART_JOB, {"ja"});
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam().failingCall);

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    EXPECT_THAT(platform().CallTexts({"TLIBCSzListFree"}), ElementsAreArray(GetParam().frees));
    EXPECT_THAT(platform().CallsTo({"TLIBServiceStatusGet", "ServicecfgInitJobRestart"}),
                IsEmpty());
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
}

const LogLine kRestartFinished = Info("Type [APP] restart finished");

// Allocations: the service, job and lock lists, then the listing's own.
INSTANTIATE_TEST_SUITE_P(
    EachAllocation, TypeActionAllocationTest,
    testing::Values(AllocationCase{1,
                                   {"TLIBCSzListFree((null))", "TLIBCSzListFree((null))",
                                    "TLIBCSzListFree((null))"},
                                   {kRestartFinished}},
                    AllocationCase{2,
                                   {"TLIBCSzListFree(#1)", "TLIBCSzListFree((null))",
                                    "TLIBCSzListFree((null))"},
                                   {kRestartFinished}},
                    AllocationCase{
                        3,
                        {"TLIBCSzListFree(#1)", "TLIBCSzListFree((null))", "TLIBCSzListFree(#2)"},
                        {kRestartFinished}},
                    AllocationCase{4,
                                   {"TLIBCSzListFree((null))", "TLIBCSzListFree(#1)",
                                    "TLIBCSzListFree(#3)", "TLIBCSzListFree(#2)"},
                                   {Err("TESKServiceListByType [APP] failed"), kRestartFinished}}));

}  // namespace
