// The tests that pausing and resuming a type for a reason share: the two
// functions are one design with a different core call, unit and failure
// line. Each twin's own test file instantiates them.
#pragma once

#include <syslog.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform_fixture.h"

struct TypeReasonTwin {
    // Since C++17 noexcept is part of the function type, so a function declared without it cannot
    // be stored here.
    int (*function)(unsigned int, const char *) noexcept;
    std::string coreCall;  // the platform call per service
    std::string unitFile;  // the unit that writes the lines
    std::string verb;      // of the failure line: "pause" or "resume"
};

// Names a failing case by its core call, as GoogleTest would otherwise print the bytes of the
// struct.
inline void PrintTo(const TypeReasonTwin &twin, std::ostream *os) { *os << twin.coreCall; }

// The tests below are only patterns. They run once a test file that includes this header
// instantiates the suite with its twin.
class TypeReasonTwinTest : public PlatformTest, public testing::WithParamInterface<TypeReasonTwin> {
protected:
    static int Call(unsigned int type, const char *reason) {
        return GetParam().function(type, reason);
    }
    // The "N" stands where the line number would be, so the expected lines survive edits that move
    // code within the unit.
    static teskdouble::LogLine Err(const std::string &text) {
        return {LOG_ERR, GetParam().unitFile + ":N " + text};
    }
    // Keeps only the calls to the twin's core function, so listing and allocation calls do not
    // disturb the comparisons.
    static std::vector<std::string> CoreCalls() {
        return platform().CallTexts({GetParam().coreCall});
    }
    static std::string CoreCall(const std::string &service, const std::string &reason) {
        return GetParam().coreCall + "(" + service + ", " + reason + ")";
    }
};

TEST_P(TypeReasonTwinTest, HandsEveryListedServiceOverAndFailsIfAnyFails) {
    for (const char *name : {"a", "b", "c", "d", "e"}) {
        platform().AddService(name);
    }
    // This service is listed on the platform but is not an application, so the APP mask must pass
    // it by: it is missing from the expected calls.
    platform().AddService("notapp").Set("is_application", "no");
    // With no error code given, the double reports its default, seen below as 0x0BAD
    // injected.c:77.
    platform().Fail(GetParam().coreCall).WithArg(0, "b");
    // A different error from that of "b" shows that each line carries the error of its own
    // service. The calls for "c" and "e" show that a failure does not end the loop, though the
    // result is -1.
    platform().Fail(GetParam().coreCall).WithArg(0, "d").ErrorCode(0x0C01, "core.c", 12);

    EXPECT_EQ(Call(SERVICE_TYPE_APP, "ErrNetService"), -1);

    EXPECT_THAT(CoreCalls(),
                testing::ElementsAre(CoreCall("a", "ErrNetService"), CoreCall("b", "ErrNetService"),
                                     CoreCall("c", "ErrNetService"), CoreCall("d", "ErrNetService"),
                                     CoreCall("e", "ErrNetService")));
    const std::string failed = "Failed to " + GetParam().verb + " service ";
    EXPECT_THAT(NormalizedLog(), testing::ElementsAre(Err(failed + "[b]. [0x0BAD injected.c:77]"),
                                                      Err(failed + "[d]. [0x0C01 core.c:12]")));
}

TEST_P(TypeReasonTwinTest, SucceedsWhenEveryServiceIsHandedOver) {
    platform().AddService("a");
    platform().AddService("b");

    EXPECT_EQ(Call(SERVICE_TYPE_APP, "maintenance"), 0);

    EXPECT_THAT(CoreCalls(),
                testing::ElementsAre(CoreCall("a", "maintenance"), CoreCall("b", "maintenance")));
    EXPECT_THAT(Log(), testing::IsEmpty());
}

TEST_P(TypeReasonTwinTest, TypeZeroTouchesNothing) {
    platform().AddService("a");

    EXPECT_EQ(Call(0, "maintenance"), 0);

    // The whole journal must be empty, not just the core calls: a zero mask returns before the
    // services are even listed.
    EXPECT_THAT(platform().Journal(), testing::IsEmpty());
    EXPECT_THAT(Log(), testing::IsEmpty());
}

TEST_P(TypeReasonTwinTest, NullReasonIsRefusedBeforeTheMaskIsLookedAt) {
    // Type 0 with a valid reason gives 0, so the -1 expected here for type 0 proves that the
    // reason is checked first.
    for (const unsigned int type : {0U, SERVICE_TYPE_APP}) {
        // Clears the calls and lines of the previous round, which the exact comparisons below
        // would otherwise count again.
        platform().Reset();
        platform().AddService("a");

        EXPECT_EQ(Call(type, nullptr), -1);

        EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(platform().ErrorFile(), GetParam().unitFile);
        // The line number is read back from the recorded error, so the test does not fix its
        // value. 3328 is ERR_BAD_PARAMETERS as the call text prints it.
        EXPECT_THAT(platform().CallTexts(),
                    testing::ElementsAre("TLIBCErrSetEx(3328, " + GetParam().unitFile + ", " +
                                         std::to_string(platform().ErrorLine()) + ")"));
        EXPECT_THAT(NormalizedLog(),
                    testing::ElementsAre(Err("Invaild Argument (((void *)0) != szReason)=[0]\n")));
    }
}

TEST_P(TypeReasonTwinTest, MaskWithoutServicesSucceedsSilently) {
    platform().AddService("a");

    // The mask is not zero but matches no service, since "a" is an application. An empty listing
    // counts as success.
    EXPECT_EQ(Call(SERVICE_TYPE_LINK_SENS, "maintenance"), 0);

    EXPECT_THAT(CoreCalls(), testing::IsEmpty());
    EXPECT_THAT(Log(), testing::IsEmpty());
}

TEST_P(TypeReasonTwinTest, FailedListingHandsNothingOver) {
    platform().AddService("a");
    // A failed listing must give -1, unlike an empty one, and writes no line of its own.
    platform().Fail("TLIBServiceEnum");

    EXPECT_EQ(Call(SERVICE_TYPE_APP, "maintenance"), -1);

    EXPECT_THAT(CoreCalls(), testing::IsEmpty());
    EXPECT_THAT(Log(), testing::IsEmpty());
}

TEST_P(TypeReasonTwinTest, FailedAllocationHandsNothingOverAndLeaksNothing) {
    // The working list, then the listing's own.
    for (const int failingCall : {1, 2}) {
        // Drops the rule set for the first round, so that in the second only the second allocation
        // fails.
        platform().Reset();
        platform().AddService("a");
        platform().Fail("TLIBCSzListAlloc").OnCall(failingCall);

        EXPECT_EQ(Call(SERVICE_TYPE_APP, "maintenance"), -1);

        EXPECT_THAT(CoreCalls(), testing::IsEmpty());
        EXPECT_THAT(Log(), testing::IsEmpty());
        // Matters most when the second allocation fails: the first list exists by then and must be
        // freed on the way out.
        EXPECT_THAT(platform().LiveLibraryLists(), testing::IsEmpty());
    }
}
