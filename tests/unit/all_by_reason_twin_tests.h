// The tests that pausing and resuming every service for a reason share: both
// sort the enumerated services by start order, leave some out and hand every
// other one over after a line that names it; a failed sort leaves them in the
// order of the enumeration. Each twin's own test file instantiates them.
#pragma once

#include <syslog.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform_fixture.h"

inline constexpr const char *kReason = "ErrNetService";

struct AllByReasonTwin {
    int (*function)(const char *szReason);  // pausing: direct, with no setting group
    std::string coreCall;                   // the platform call per service
    std::string unitFile;                   // the unit that writes the lines
    teskdouble::LogLine (*handOverLine)(const std::string &service);
};

inline void PrintTo(const AllByReasonTwin &twin, std::ostream *os) { *os << twin.coreCall; }

// A line of `unitFile` as NormalizedLog gives it.
inline teskdouble::LogLine UnitLine(int level, const std::string &unitFile,
                                    const std::string &text) {
    return {level, unitFile + ":N " + text};
}

inline teskdouble::LogLine SortErr(const std::string &text) {
    return UnitLine(LOG_ERR, "service_sort_start_list.cpp", text);
}

inline const teskdouble::LogLine kVisitFailed =
    SortErr("PushDependServ failed[0x0BAD injected.c:77]");
inline const teskdouble::LogLine kMismatch = SortErr("item list not match after sort.");

// The first argument of every call to `function`, in order.
inline std::vector<std::string> FirstArguments(const std::string &function) {
    std::vector<std::string> names;
    for (const teskdouble::Call &call : teskdouble::Platform().CallsTo(function)) {
        names.push_back(call.args.at(0));
    }
    return names;
}

class AllByReasonTwinTest : public PlatformTest,
                            public testing::WithParamInterface<AllByReasonTwin> {};

TEST_P(AllByReasonTwinTest, NullReasonIsRecordedWithoutALine) {
    platform().AddService("a");

    EXPECT_EQ(GetParam().function(nullptr), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_THAT(platform().CallTexts(),
                testing::ElementsAre("TLIBCErrSetEx(3328, " + GetParam().unitFile + ", " +
                                     std::to_string(platform().ErrorLine()) + ")"));
    EXPECT_THAT(Log(), testing::IsEmpty());
}

struct AllocationCase {
    int failingCall;
    int result;
    std::vector<std::string> handedOver;
    std::vector<teskdouble::LogLine> sortLines;
};

inline void PrintTo(const AllocationCase &allocation, std::ostream *os) {
    *os << "allocation " << allocation.failingCall << " fails";
}

class AllByReasonAllocationTest
    : public PlatformTest,
      public testing::WithParamInterface<std::tuple<AllByReasonTwin, AllocationCase>> {
protected:
    static const AllByReasonTwin &Twin() { return std::get<0>(GetParam()); }
    static const AllocationCase &Allocation() { return std::get<1>(GetParam()); }
};

TEST_P(AllByReasonAllocationTest, LeaksNothingAndHandsOverInTheOrderThatIsLeft) {
    // Enumerated a, system, b; started b, a, system.
    platform().AddService("a").List(TLIB_SERVICECFG_DEPEND, {"b"});
    platform().AddService("system");
    platform().AddService("b");
    platform().Fail("TLIBCSzListAlloc").OnCall(Allocation().failingCall);

    EXPECT_EQ(Twin().function(kReason), Allocation().result);

    EXPECT_EQ(FirstArguments(Twin().coreCall), Allocation().handedOver);
    std::vector<teskdouble::LogLine> log = Allocation().sortLines;
    for (const std::string &name : Allocation().handedOver) {
        log.push_back(Twin().handOverLine(name));
    }
    EXPECT_THAT(NormalizedLog(), testing::ElementsAreArray(log));
}
