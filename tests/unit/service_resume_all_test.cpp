/*
 * Runs TESKServiceResumeAllByReason against a recording platform double and checks which services
 * it hands to TLIBServiceResumeByReason, in what order, and what it logs. Each test registers
 * services, may inject failures, makes the call, then reads back the recorded calls and the
 * normalized log. The expected path is: enumerate, sort dependencies first, drop "system" and
 * packages, then log and resume one service at a time. Only a failure before the sort gives -1; a
 * failed sort or resume is logged and the result stays 0. kResumeTwin plugs the function into two
 * parameterized suites, which cover plain behaviour and failing allocations.
 */
#include <syslog.h>

#include <algorithm>
#include <string>
#include <vector>

#include "all_by_reason_twin_tests.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kUnit = "service_resume_all.cpp";

LogLine Info(const std::string &text) { return UnitLine(LOG_INFO, kUnit, "teskservice: " + text); }
LogLine Err(const std::string &text) { return UnitLine(LOG_ERR, kUnit, text); }
// This line is expected before the resume call is made, so a service whose resume fails still has
// it, followed by the error line.
LogLine ResumeLine(const std::string &service) {
    return Info("resume service [" + service + "] and remove reason [ErrNetService] ...");
}

// Keeps call order and repeats, so a name handed over twice shows up twice.
std::vector<std::string> Resumed() { return FirstArguments("TLIBServiceResumeByReason"); }

const AllByReasonTwin kResumeTwin{TESKServiceResumeAllByReason, "TLIBServiceResumeByReason", kUnit,
                                  ResumeLine};

INSTANTIATE_TEST_SUITE_P(Resume, AllByReasonTwinTest, testing::Values(kResumeTwin));

class ResumeAllTest : public PlatformTest {};

TEST_F(ResumeAllTest, HandsEveryServiceButSystemAndPackagesOverInStartOrder) {
    // Nobody holds the reason; a setting group's skip entry means nothing here.
    platform().AddService("web").List(TLIB_SERVICECFG_DEPEND, {"db"});
    platform().AddService("system");
    // The name comparison is case-sensitive: this one is resumed, "system" is not.
    platform().AddService("System");
    // Names that "system" begins or ends, or that begin it, are other names.
    platform().AddService("systems");
    platform().AddService("syst");
    platform().AddService("subsystem");
    platform().AddService("pkg").Set("is_package", "yes");
    // Registered after "web", so its place ahead of "web" below can come only from the dependency.
    platform().AddService("db");
    platform().AddService("backup");
    platform().SetGlobalSetting("grp", "skip-action-service", {"backup"});

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBServiceResumeByReason"}),
                ElementsAre("TLIBServiceResumeByReason(db, ErrNetService)",
                            "TLIBServiceResumeByReason(web, ErrNetService)",
                            "TLIBServiceResumeByReason(System, ErrNetService)",
                            "TLIBServiceResumeByReason(systems, ErrNetService)",
                            "TLIBServiceResumeByReason(syst, ErrNetService)",
                            "TLIBServiceResumeByReason(subsystem, ErrNetService)",
                            "TLIBServiceResumeByReason(backup, ErrNetService)"));
    // The skip entry is not merely overruled: no global setting is read at all.
    EXPECT_THAT(platform().CallsTo("TLIBServiceGlobalSettingGet"), IsEmpty());
    // "system" is left out by its name alone, before any question about it.
    EXPECT_THAT(
        FirstArguments("TLIBServicecfgStrGet"),
        ElementsAre("db", "web", "System", "systems", "syst", "subsystem", "pkg", "backup"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(ResumeLine("db"), ResumeLine("web"), ResumeLine("System"),
                            ResumeLine("systems"), ResumeLine("syst"), ResumeLine("subsystem"),
                            ResumeLine("backup")));
}

// The walk goes a, b, then meets a again. That last step fails, b is placed as if it had no
// dependency, then a follows. Both names are placed, so the sort succeeds and its order is used.
TEST_F(ResumeAllTest, DependencyLoopIsReportedAndBrokenWhereItCloses) {
    platform().AddService("a").List(TLIB_SERVICECFG_DEPEND, {"b"});
    platform().AddService("b").List(TLIB_SERVICECFG_DEPEND, {"a"});

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(Resumed(), ElementsAre("b", "a"));
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(SortErr("loop detect when sort service start order !!"),
                            SortErr("PushDependServ failed[0xE900 service_sort_start_list.cpp:N]"),
                            ResumeLine("b"), ResumeLine("a")));
}

// The sort places each name once, giving 2 entries for an input of 3. It then fails and leaves the
// list untouched, so the repeated "a" is resumed twice.
TEST_F(ResumeAllTest, FailedSortResumesInEnumerationOrder) {
    platform().AddService("a").List(TLIB_SERVICECFG_DEPEND, {"b"});
    platform().AddService("b");
    // The enumeration yields a name twice, so the counts of the sort differ.
    platform().Fail("TLIBServiceEnum").Appends({"a", "b", "a"}).Returns(0).WithoutError();
    // A count mismatch records no error of its own, so the line about the failed sort shows
    // whatever error was recorded before.
    platform().SetError(0x1234, "earlier.c", 9);

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(Resumed(), ElementsAre("a", "b", "a"));
    EXPECT_THAT(NormalizedLog(), ElementsAre(SortErr("item list not match after sort."),
                                             Err("Failed to sort service list[0x1234 earlier.c:9]"),
                                             ResumeLine("a"), ResumeLine("b"), ResumeLine("a")));
}

TEST_F(ResumeAllTest, FailedResumesAreLoggedPerServiceAndTheResultStaysSuccess) {
    platform().AddService("a");
    platform().AddService("b");
    // Different errors for a and b show that each log line carries the error of its own call, and
    // that a failure does not stop the loop.
    platform().Fail("TLIBServiceResumeByReason").WithArg(0, "b").ErrorCode(0x0C01, "core.c", 12);
    platform().Fail("TLIBServiceResumeByReason");

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(
        NormalizedLog(),
        ElementsAre(
            ResumeLine("a"),
            Err("Resume service [a] by reason of [ErrNetService] failed.[0x0BAD injected.c:77]"),
            ResumeLine("b"),
            Err("Resume service [b] by reason of [ErrNetService] failed.[0x0C01 core.c:12]")));
}

TEST_F(ResumeAllTest, FailedEnumerationIsLoggedAndResumesNothing) {
    platform().AddService("a");
    platform().Fail("TLIBServiceEnum");

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), -1);

    EXPECT_THAT(Resumed(), IsEmpty());
    EXPECT_THAT(NormalizedLog(), ElementsAre(Err("Failed to enum services[0x0BAD injected.c:77]")));
}

TEST_F(ResumeAllTest, HandsOverWhatPauseAllHandedOverInTheOppositeOrder) {
    platform().AddService("ui").List(TLIB_SERVICECFG_DEPEND, {"web"});
    platform().AddService("system");
    platform().AddService("web").List(TLIB_SERVICECFG_DEPEND, {"db", "net"});
    platform().AddService("pkg").Set("is_package", "yes");
    platform().AddService("db").List(TLIB_SERVICECFG_DEPEND, {"net"});
    platform().AddService("net");

    ASSERT_EQ(TESKServicePauseAllByReason(kReason, nullptr, 1), 0);
    ASSERT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    // Pausing runs dependents first (ui, web, db, net), so the reversed copy must equal the resume
    // order.
    std::vector<std::string> paused = FirstArguments("TLIBServicePauseByReason");
    std::reverse(paused.begin(), paused.end());
    EXPECT_EQ(Resumed(), paused);
    // The comparison above would also hold for two empty lists; this pins the actual names. The
    // walk from ui reaches web, db and net, and places them deepest first.
    EXPECT_THAT(Resumed(), ElementsAre("net", "db", "web", "ui"));
    EXPECT_EQ(platform().StatusOf("ui"), teskdouble::kStatusRunning);
}

// The injected allocation error is still the last one recorded when the caller logs the failed
// sort. In the cases below, losing the visit of a (4) or system (6) leaves the output one name
// short, so enumeration order is used. Losing b while it is reached from a (5) is made good by b's
// own later visit: the counts match and the sorted order is a, b. Case 7 lies past the last
// allocation, so nothing fails.
const LogLine kSortFailed = Err("Failed to sort service list[0x0BAD injected.c:77]");

// Allocations: the working list; the sort's output list and parent chain;
// the dependency lists of a, b (reached from a), system.
INSTANTIATE_TEST_SUITE_P(
    Resume, AllByReasonAllocationTest,
    testing::Combine(
        testing::Values(kResumeTwin),
        testing::Values(AllocationCase{1, -1, {}, {}},
                        AllocationCase{2, 0, {"a", "b"}, {kSortFailed}},
                        AllocationCase{3, 0, {"a", "b"}, {kSortFailed}},
                        AllocationCase{4, 0, {"a", "b"}, {kVisitFailed, kMismatch, kSortFailed}},
                        AllocationCase{5, 0, {"a", "b"}, {kVisitFailed}},
                        AllocationCase{6, 0, {"a", "b"}, {kVisitFailed, kMismatch, kSortFailed}},
                        AllocationCase{7, 0, {"b", "a"}, {}})));

}  // namespace
