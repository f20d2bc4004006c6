/*
 * Runs TESKServicePauseAllByReason against a recording platform double and checks which services
 * it touches, in what order, and what it logs. Each test fills the registry, may script a failing
 * platform call, makes one call, then reads back the journal, the service states and the log. The
 * code under test gathers the services and the names to skip, sorts by dependency and walks the
 * result backwards. For a service that is not left out it either pauses it directly or, in
 * recording mode, stores a run key, a reason and an override. Failures while gathering give -1,
 * while later ones still give 0.
 */
#include <syslog.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "all_by_reason_twin_tests.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr const char *kUnit = "service_pause_all.cpp";

// Info lines carry the "teskservice: " prefix and error lines do not, so the two helpers are not
// interchangeable apart from the level.
LogLine Info(const std::string &text) { return UnitLine(LOG_INFO, kUnit, "teskservice: " + text); }
LogLine Err(const std::string &text) { return UnitLine(LOG_ERR, kUnit, text); }
// This line is logged before the attempt, so it is expected even for a service whose pause or
// recording then fails. The reason is fixed text here, so tests using this helper have to pass the
// matching reason.
LogLine PauseLine(const std::string &service) {
    return Info("pause [" + service + "] by reason [ErrNetService] ...");
}

// The failure scripts in the parameter tables are lambdas written outside any fixture, so they
// reach the double through this function rather than through the fixture's platform().
teskdouble::RecordingPlatform &Double() { return teskdouble::Platform(); }

constexpr int kDirect = 1;
constexpr int kRecording = 0;

// The shared suites call an entry point that takes the reason alone, so the lambda fixes the other
// two arguments: no setting group and direct mode. The allocation cases further down rely on both
// choices.
const AllByReasonTwin kPauseTwin{
    [](const char *szReason) { return TESKServicePauseAllByReason(szReason, nullptr, kDirect); },
    "TLIBServicePauseByReason", kUnit, PauseLine};

INSTANTIATE_TEST_SUITE_P(Pause, AllByReasonTwinTest, testing::Values(kPauseTwin));

class PauseAllTest : public PlatformTest {
protected:
    // Enumerated by name; started net, db, web, system, pkg, backup, ui.
    static void AddAppliance() {
        // web needs db and net, and db needs net, so a valid start order has net before db before
        // web. With ui after web, the reverse walk must give ui, web, db, net whatever lies
        // between them.
        platform().AddService("web").List(TLIB_SERVICECFG_DEPEND, {"db", "net"});
        platform().AddService("system");
        platform().AddService("db").List(TLIB_SERVICECFG_DEPEND, {"net"});
        platform().AddService("pkg").Set("is_package", "yes");
        platform().AddService("net");
        platform().AddService("backup");
        platform().AddService("ui").List(TLIB_SERVICECFG_DEPEND, {"web"});
        // This takes effect only in tests that pass "grp" as the setting group; with a null group
        // backup is paused like the others.
        platform().SetGlobalSetting("grp", "skip-action-service", {"backup"});
    }

    // Gives the services in the order the pause was asked for, taken from the recorded calls and
    // not from the resulting states.
    static std::vector<std::string> Paused() { return FirstArguments("TLIBServicePauseByReason"); }
};

// The reversed start order is ui, backup, pkg, system, web, db, net. Dropping backup (from the
// setting), pkg (a package) and system (skipped without being configured) leaves ui, web, db, net.
TEST_F(PauseAllTest, DirectModePausesInReverseStartOrderLeavingOutSkippedAndPackages) {
    AddAppliance();

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, "grp", kDirect), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBServicePauseByReason"}),
                ElementsAre("TLIBServicePauseByReason(ui, ErrNetService)",
                            "TLIBServicePauseByReason(web, ErrNetService)",
                            "TLIBServicePauseByReason(db, ErrNetService)",
                            "TLIBServicePauseByReason(net, ErrNetService)"));
    // The skip setting is read once for the whole run, not once per service.
    EXPECT_THAT(platform().CallTexts({"TLIBServiceGlobalSettingGet"}),
                ElementsAre("TLIBServiceGlobalSettingGet(grp, skip-action-service, &#3)"));
    // A skipped name is not asked whether it is a package.
    EXPECT_THAT(platform().CallTexts({"TLIBServicecfgStrGet"}),
                ElementsAre("TLIBServicecfgStrGet(ui, is_package, zeroed, 32)",
                            "TLIBServicecfgStrGet(pkg, is_package, zeroed, 32)",
                            "TLIBServicecfgStrGet(web, is_package, zeroed, 32)",
                            "TLIBServicecfgStrGet(db, is_package, zeroed, 32)",
                            "TLIBServicecfgStrGet(net, is_package, zeroed, 32)"));
    EXPECT_EQ(platform().StatusOf("backup"), teskdouble::kStatusRunning);
    EXPECT_EQ(platform().StatusOf("system"), teskdouble::kStatusRunning);
    EXPECT_EQ(platform().StatusOf("pkg"), teskdouble::kStatusRunning);
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(PauseLine("ui"), PauseLine("web"), PauseLine("db"), PauseLine("net")));
}

// With a null group the setting is not read at all, so backup returns to its place between ui and
// web. pkg is still absent, because the package test does not depend on the group.
TEST_F(PauseAllTest, WithoutSettingGroupOnlySystemIsSkipped) {
    AddAppliance();

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, kDirect), 0);

    EXPECT_THAT(Paused(), ElementsAre("ui", "backup", "web", "db", "net"));
    EXPECT_THAT(platform().CallsTo("TLIBServiceGlobalSettingGet"), IsEmpty());
}

// The choice of services and their order match direct mode; what differs is that an override is
// set instead of a pause, so the four chosen services keep running.
TEST_F(PauseAllTest, RecordingModeSkipsTheSameServicesAndPausesNothing) {
    AddAppliance();

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, "grp", kRecording), 0);

    EXPECT_THAT(platform().CallsTo("TLIBServicePauseByReason"), IsEmpty());
    EXPECT_THAT(platform().CallTexts({"ServiceSetOverride"}),
                ElementsAre("ServiceSetOverride(ui, 1)", "ServiceSetOverride(web, 1)",
                            "ServiceSetOverride(db, 1)", "ServiceSetOverride(net, 1)"));
    // An empty reason list shows that a left-out service gets no partial record either, beyond
    // having no override.
    for (const std::string name : {"backup", "system", "pkg"}) {
        EXPECT_THAT(platform().ListOf(name, TLIB_SERVICECFG_PAUSE_REASON), IsEmpty()) << name;
    }
    for (const std::string name : {"ui", "web", "db", "net"}) {
        EXPECT_EQ(platform().StatusOf(name), teskdouble::kStatusRunning) << name;
    }
}

// A failed pause does not end the walk: b fails first, being last in start order, and a is still
// tried. The caller gets 0, so the log is the one place where these failures show.
TEST_F(PauseAllTest, DirectModeFailuresAreLoggedPerServiceAndTheResultStaysSuccess) {
    platform().AddService("a");
    platform().AddService("b");
    platform().Fail("TLIBServicePauseByReason");

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, kDirect), 0);

    EXPECT_THAT(
        NormalizedLog(),
        ElementsAre(PauseLine("b"), Err("Pause service [b] by reason of [ErrNetService] failed."),
                    PauseLine("a"), Err("Pause service [a] by reason of [ErrNetService] failed.")));
}

// Every non-zero bDirect selects direct mode, and only 0 recording mode; in
// both, "system" is skipped by its whole name only.
struct ModeCase {
    int bDirect;
    // The mode expected for bDirect, stated separately so that the test does not repeat the
    // conversion it checks.
    bool direct;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// its output, instead of dumping the raw bytes of the struct.
void PrintTo(const ModeCase &mode, std::ostream *os) { *os << "bDirect " << mode.bDirect; }

class PauseAllModeTest : public PauseAllTest, public testing::WithParamInterface<ModeCase> {};

// The value 2 would expose a comparison with 1, and -1 and the int minimum would expose a test for
// greater than zero.
INSTANTIATE_TEST_SUITE_P(NonZeroIsDirect, PauseAllModeTest,
                         testing::Values(ModeCase{1, true}, ModeCase{2, true}, ModeCase{-1, true},
                                         ModeCase{std::numeric_limits<int>::min(), true},
                                         ModeCase{std::numeric_limits<int>::max(), true},
                                         ModeCase{0, false}));

// "systems" begins with the skipped name and "syst" is the beginning of it, so a prefix comparison
// in either direction would wrongly drop one of them. None has dependencies, so the walk is simply
// the reverse of adding: syst, then systems.
TEST_P(PauseAllModeTest, PausesOrRecordsEveryNameButTheWholeNameSystem) {
    platform().AddService("system");
    platform().AddService("systems");
    platform().AddService("syst");

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, GetParam().bDirect), 0);

    const Names touched{"syst", "systems"};
    // The two expectations mirror each other: one call list holds both names and the other is
    // empty, so a run that did both kinds of work would fail.
    EXPECT_EQ(Paused(), GetParam().direct ? touched : Names{});
    EXPECT_EQ(FirstArguments("ServiceSetOverride"), GetParam().direct ? Names{} : touched);
    EXPECT_EQ(platform().StatusOf("systems"),
              GetParam().direct ? teskdouble::kStatusPaused : teskdouble::kStatusRunning);
    EXPECT_EQ(platform().StatusOf("system"), teskdouble::kStatusRunning);
    EXPECT_EQ(platform().OverrideCountOf("system"), 0);
}

// Having no services counts as success, even with a setting group given, and leaves no log line.
TEST_F(PauseAllTest, EmptyRegistrySucceedsSilently) {
    EXPECT_EQ(TESKServicePauseAllByReason(kReason, "grp", kDirect), 0);

    EXPECT_THAT(Log(), IsEmpty());
}

struct EarlyFailureCase {
    std::string name;
    // Runs after the services are added, so an injected failure affects the call under test and
    // not the setup.
    std::function<void()> script;
    // The complete expected log; an empty list means that the step fails silently.
    std::vector<LogLine> log;
};

void PrintTo(const EarlyFailureCase &failure, std::ostream *os) { *os << failure.name; }

class PauseAllEarlyFailureTest : public PauseAllTest,
                                 public testing::WithParamInterface<EarlyFailureCase> {};

// Until the service list and the skip list are complete nothing may be paused, since a missing
// skip entry would let a protected service through. These steps therefore return -1, unlike
// failures of a single service.
TEST_P(PauseAllEarlyFailureTest, FailsBeforeAnyServiceIsTouched) {
    AddAppliance();
    GetParam().script();

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, "grp", kDirect), -1);

    // The configuration reads must be absent along with the pause call, which places the failure
    // ahead of the package test.
    EXPECT_THAT(platform().CallsTo(
                    {"TLIBServicePauseByReason", "TLIBServicecfgStrGet", "TLIBServicecfgInfoGet"}),
                IsEmpty());
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
}

// Of the three steps only the enumeration logs its failure. The second case limits the failing
// push to the argument "system", so pushes of other names are unaffected.
INSTANTIATE_TEST_SUITE_P(
    Steps, PauseAllEarlyFailureTest,
    testing::Values(EarlyFailureCase{"Enumeration",
                                     [] { Double().Fail("TLIBServiceEnum"); },
                                     {Err("Failed to enum services[0x0BAD injected.c:77]")}},
                    EarlyFailureCase{"SystemNotAppended",
                                     [] { Double().Fail("TLIBCSzListPush").WithArg(1, "system"); },
                                     {}},
                    EarlyFailureCase{"SettingUnreadable",
                                     [] { Double().Fail("TLIBServiceGlobalSettingGet"); },
                                     {}}),
    [](const testing::TestParamInfo<EarlyFailureCase> &param) { return param.param.name; });

// A failed sort is logged but not fatal: the run goes on with the enumerated order. The bracketed
// part repeats the error that the double injects.
const LogLine kSortFailed = Err("Failed to sort service list[0x0BAD injected.c:77]");

// Allocations: the service, reason and skip lists; the sort's output list
// and parent chain; the dependency lists of a, b (reached from a), system.
INSTANTIATE_TEST_SUITE_P(
    Pause, AllByReasonAllocationTest,
    testing::Combine(
        testing::Values(kPauseTwin),
        testing::Values(AllocationCase{1, -1, {}, {}}, AllocationCase{2, -1, {}, {}},
                        AllocationCase{3, -1, {}, {}},
                        AllocationCase{4, 0, {"b", "a"}, {kSortFailed}},
                        AllocationCase{5, 0, {"b", "a"}, {kSortFailed}},
                        AllocationCase{6, 0, {"b", "a"}, {kVisitFailed, kMismatch, kSortFailed}},
                        AllocationCase{7, 0, {"b", "a"}, {kVisitFailed}},
                        AllocationCase{8, 0, {"b", "a"}, {kVisitFailed, kMismatch, kSortFailed}},
                        AllocationCase{9, 0, {"a", "b"}, {}})));

// The fallback reverses the enumeration a, b, c, a into a, c, b, a. Here c is paused before b
// although b depends on it, which a working sort would prevent, and the repeated name is paused
// twice.
TEST_F(PauseAllTest, FailedSortPausesFromTheLastEnumeratedToTheFirst) {
    platform().AddService("a");
    platform().AddService("b").List(TLIB_SERVICECFG_DEPEND, {"c"});
    platform().AddService("c");
    // The enumeration yields a name twice, so the counts of the sort differ.
    platform().Fail("TLIBServiceEnum").Appends({"a", "b", "c", "a"}).Returns(0).WithoutError();
    // The count mismatch records no error of its own, so the sort's log line shows whatever error
    // was set earlier. Setting a recognisable one makes that visible.
    platform().SetError(0x1234, "earlier.c", 9);

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, kDirect), 0);

    EXPECT_THAT(Paused(), ElementsAre("a", "c", "b", "a"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(kMismatch, Err("Failed to sort service list[0x1234 earlier.c:9]"),
                            PauseLine("a"), PauseLine("c"), PauseLine("b"), PauseLine("a")));
}

// Recording mode on one service "svc".
struct RecordingCase {
    std::string name;
    // The value before the call; runKeyAfter is the value expected once the call returns.
    int runKey;
    std::vector<std::string> reasons;
    std::function<void()> script;
    int runKeyAfter;
    std::vector<std::string> reasonsAfter;
    int overrides;
    // Holds no value when the recording succeeds; otherwise it is the error text expected after
    // the pause line.
    std::optional<std::string> failureLine;
};

void PrintTo(const RecordingCase &recording, std::ostream *os) { *os << recording.name; }

class PauseAllRecordingTest : public PauseAllTest,
                              public testing::WithParamInterface<RecordingCase> {};

// The steps run in the order run key, reason, override. The first failure stops the later ones for
// that service but undoes nothing already stored, and the overall result is still 0.
TEST_P(PauseAllRecordingTest, RecordsRunKeyReasonAndOverrideUpToTheFirstFailure) {
    platform()
        .AddService("svc")
        .RunKey(GetParam().runKey)
        .List(TLIB_SERVICECFG_PAUSE_REASON, GetParam().reasons);
    GetParam().script();

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, kRecording), 0);

    EXPECT_EQ(platform().RunKeyOf("svc"), GetParam().runKeyAfter);
    EXPECT_EQ(platform().ListOf("svc", TLIB_SERVICECFG_PAUSE_REASON), GetParam().reasonsAfter);
    EXPECT_EQ(platform().OverrideCountOf("svc"), GetParam().overrides);
    EXPECT_EQ(platform().StatusOf("svc"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().CallsTo({"TLIBServicePauseByReason", "TLIBServicePause"}), IsEmpty());
    // The pause line comes first in every case, so a failure adds exactly one line behind it.
    std::vector<LogLine> log{PauseLine("svc")};
    if (GetParam().failureLine) {
        log.push_back(Err(*GetParam().failureLine));
    }
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(log));
}

// These texts are compared letter for letter with the log, so a change of wording in the tested
// code has to be made here too.
const std::string kRunKeyLine = "Faild to set service [svc] runkey";
const std::string kReasonLine = "Faild to add pause reason [ErrNetService] to service [svc]";
const std::string kOverrideLine = "Faild to add override to service [svc] upstart job";

// Run key 1 becomes 3, while 5 and 0 stay. Two success cases script a failing write to prove that
// the write is not attempted: run key 5 needs no set, and a reason already held is not stored
// again. In the failure cases the results show how far the call got: an unreadable reason list
// leaves run key 3 but no override, and a failing override leaves both the run key and the reason
// stored.
INSTANTIATE_TEST_SUITE_P(
    Services, PauseAllRecordingTest,
    testing::Values(
        RecordingCase{"RunKeyOneBecomesThree", 1, {}, [] {}, 3, {"ErrNetService"}, 1, {}},
        RecordingCase{"OtherRunKeyIsLeftAlone",
                      5,
                      {"Upgrade"},
                      [] { Double().Fail("TLIBServicecfgRunKeySet"); },
                      5,
                      {"Upgrade", "ErrNetService"},
                      1,
                      {}},
        RecordingCase{"ReasonAlreadyHeldIsNotWrittenBack",
                      0,
                      {"ErrNetService", "Upgrade"},
                      [] { Double().Fail("TLIBServicecfgInfoSet"); },
                      0,
                      {"ErrNetService", "Upgrade"},
                      1,
                      {}},
        RecordingCase{"RunKeyUnreadable",
                      1,
                      {},
                      [] { Double().Fail("TLIBServicecfgRunKeyGet"); },
                      1,
                      {},
                      0,
                      kRunKeyLine},
        RecordingCase{"RunKeyNotSet",
                      1,
                      {},
                      [] { Double().Fail("TLIBServicecfgRunKeySet"); },
                      1,
                      {},
                      0,
                      kRunKeyLine},
        RecordingCase{"ReasonsUnreadable",
                      1,
                      {"Upgrade"},
                      [] { Double().Fail("TLIBServicecfgInfoGet").WithArg(1, 128); },
                      3,
                      {"Upgrade"},
                      0,
                      kReasonLine},
        RecordingCase{"ReasonNotAppended",
                      1,
                      {"Upgrade"},
                      [] { Double().Fail("TLIBCSzListPush").WithArg(1, kReason); },
                      3,
                      {"Upgrade"},
                      0,
                      kReasonLine},
        RecordingCase{"ReasonsNotStored",
                      1,
                      {"Upgrade"},
                      [] { Double().Fail("TLIBServicecfgInfoSet"); },
                      3,
                      {"Upgrade"},
                      0,
                      kReasonLine},
        RecordingCase{"OverrideFails",
                      1,
                      {},
                      [] { Double().Fail("ServiceSetOverride"); },
                      3,
                      {"ErrNetService"},
                      0,
                      kOverrideLine}),
    [](const testing::TestParamInfo<RecordingCase> &param) { return param.param.name; });

// b is handled first, being last in order, and leaves ErrNetService in the shared list. If that
// entry survived, the list read for a would not be exactly Upgrade followed by ErrNetService.
TEST_F(PauseAllTest, RecordingModeReadsEachServicesReasonsIntoAnEmptiedList) {
    platform().AddService("a").List(TLIB_SERVICECFG_PAUSE_REASON, {"Upgrade"});
    platform().AddService("b");

    EXPECT_EQ(TESKServicePauseAllByReason(kReason, nullptr, kRecording), 0);

    const std::vector<teskdouble::Call> stores = platform().CallsTo("TLIBServicecfgInfoSet");
    // The size is asserted rather than expected because the lines below index into the vector.
    ASSERT_EQ(stores.size(), 2U);
    EXPECT_EQ(stores[0].args.at(0), "b");
    // The entries come from the recorded call, so they still show what was stored for b after the
    // list has been refilled for a.
    EXPECT_THAT(stores[0].lists.at(2), ElementsAre("ErrNetService"));
    EXPECT_EQ(stores[1].args.at(0), "a");
    EXPECT_THAT(stores[1].lists.at(2), ElementsAre("Upgrade", "ErrNetService"));
}

}  // namespace
