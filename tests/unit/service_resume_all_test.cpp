#include <syslog.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "normalized_log.h"
#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

LogLine Info(const std::string &text) {
    return {LOG_INFO, "service_resume_all.cpp:N teskservice: " + text};
}
LogLine Err(const std::string &text) { return {LOG_ERR, "service_resume_all.cpp:N " + text}; }
LogLine SortErr(const std::string &text) {
    return {LOG_ERR, "service_sort_start_list.cpp:N " + text};
}
LogLine ResumeLine(const std::string &service) {
    return Info("resume service [" + service + "] and remove reason [ErrNetService] ...");
}

constexpr const char *kReason = "ErrNetService";

std::vector<std::string> FirstArguments(const std::string &function) {
    std::vector<std::string> names;
    for (const teskdouble::Call &call : teskdouble::Platform().CallsTo(function)) {
        names.push_back(call.args.at(0));
    }
    return names;
}

std::vector<std::string> Resumed() { return FirstArguments("TLIBServiceResumeByReason"); }

class ResumeAllTest : public PlatformTest {};

TEST_F(ResumeAllTest, HandsEveryServiceButSystemAndPackagesOverInStartOrder) {
    // Nobody holds the reason; a setting group's skip entry means nothing here.
    platform().AddService("web").List(TLIB_SERVICECFG_DEPEND, {"db"});
    platform().AddService("system");
    platform().AddService("System");
    platform().AddService("pkg").Set("is_package", "yes");
    platform().AddService("db");
    platform().AddService("backup");
    platform().SetGlobalSetting("grp", "skip-action-service", {"backup"});

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBServiceResumeByReason"}),
                ElementsAre("TLIBServiceResumeByReason(db, ErrNetService)",
                            "TLIBServiceResumeByReason(web, ErrNetService)",
                            "TLIBServiceResumeByReason(System, ErrNetService)",
                            "TLIBServiceResumeByReason(backup, ErrNetService)"));
    EXPECT_THAT(platform().CallsTo("TLIBServiceGlobalSettingGet"), IsEmpty());
    // "system" is left out by its name alone, before any question about it.
    EXPECT_THAT(FirstArguments("TLIBServicecfgStrGet"),
                ElementsAre("db", "web", "System", "pkg", "backup"));
    EXPECT_THAT(NormalizedLog(), ElementsAre(ResumeLine("db"), ResumeLine("web"),
                                             ResumeLine("System"), ResumeLine("backup")));
}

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

TEST_F(ResumeAllTest, FailedSortResumesInEnumerationOrder) {
    platform().AddService("a").List(TLIB_SERVICECFG_DEPEND, {"b"});
    platform().AddService("b");
    // The enumeration yields a name twice, so the counts of the sort differ.
    platform().Fail("TLIBServiceEnum").Appends({"a", "b", "a"}).Returns(0).WithoutError();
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

TEST_F(ResumeAllTest, NullReasonIsRecordedWithoutALine) {
    platform().AddService("a");

    EXPECT_EQ(TESKServiceResumeAllByReason(nullptr), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_THAT(platform().CallTexts(), ElementsAre("TLIBCErrSetEx(3328, service_resume_all.cpp, " +
                                                    std::to_string(platform().ErrorLine()) + ")"));
    EXPECT_THAT(Log(), IsEmpty());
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

    std::vector<std::string> paused = FirstArguments("TLIBServicePauseByReason");
    std::reverse(paused.begin(), paused.end());
    EXPECT_EQ(Resumed(), paused);
    EXPECT_THAT(Resumed(), ElementsAre("net", "db", "web", "ui"));
    EXPECT_EQ(platform().StatusOf("ui"), teskdouble::kStatusRunning);
}

struct AllocationCase {
    int failingCall;
    int result;
    std::vector<std::string> resumed;
    std::vector<LogLine> sortLines;
};

void PrintTo(const AllocationCase &allocation, std::ostream *os) {
    *os << "allocation " << allocation.failingCall << " fails";
}

class ResumeAllAllocationTest : public ResumeAllTest,
                                public testing::WithParamInterface<AllocationCase> {};

TEST_P(ResumeAllAllocationTest, LeaksNothingAndResumesInTheOrderThatIsLeft) {
    // Enumerated a, system, b; started b, a, system.
    platform().AddService("a").List(TLIB_SERVICECFG_DEPEND, {"b"});
    platform().AddService("system");
    platform().AddService("b");
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam().failingCall);

    EXPECT_EQ(TESKServiceResumeAllByReason(kReason), GetParam().result);

    EXPECT_EQ(Resumed(), GetParam().resumed);
    std::vector<LogLine> log = GetParam().sortLines;
    for (const std::string &name : GetParam().resumed) {
        log.push_back(ResumeLine(name));
    }
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(log));
}

const LogLine kSortFailed = Err("Failed to sort service list[0x0BAD injected.c:77]");
const LogLine kVisitFailed = SortErr("PushDependServ failed[0x0BAD injected.c:77]");
const LogLine kMismatch = SortErr("item list not match after sort.");

// Allocations: the working list; the sort's output list and parent chain;
// the dependency lists of a, b (reached from a), system.
INSTANTIATE_TEST_SUITE_P(
    EachAllocation, ResumeAllAllocationTest,
    testing::Values(AllocationCase{1, -1, {}, {}}, AllocationCase{2, 0, {"a", "b"}, {kSortFailed}},
                    AllocationCase{3, 0, {"a", "b"}, {kSortFailed}},
                    AllocationCase{4, 0, {"a", "b"}, {kVisitFailed, kMismatch, kSortFailed}},
                    AllocationCase{5, 0, {"a", "b"}, {kVisitFailed}},
                    AllocationCase{6, 0, {"a", "b"}, {kVisitFailed, kMismatch, kSortFailed}},
                    AllocationCase{7, 0, {"b", "a"}, {}}));

}  // namespace
