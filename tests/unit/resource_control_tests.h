// The tests that permitting, forbidding and removing a resource share: each
// lists the users of a share or a volume through the reverse traversal and
// hands every one to a core call. They differ in that call, the order of the
// walk, whether a failure ends it, and the unit that records a refusal. Each
// function's own test file instantiates them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "log_lines.h"
#include "platform_fixture.h"

inline constexpr const char *kVolume = "/mnt/vol1";

enum class WalkOrder { kFirstToLast, kLastToFirst };

struct ResourceControl {
    int (*function)(const char *, int) noexcept;
    std::string coreCall;        // the platform call per user
    std::string extraArguments;  // in its trace after the service name
    WalkOrder order;
    int statusBefore;  // of every service at the start
    int statusAfter;   // of a user once handed over
    std::string unitFile;
};

inline void PrintTo(const ResourceControl &control, std::ostream *os) { *os << control.coreCall; }

// Three users of the volume: "direct" lists the volume itself and comes
// first in the traversal, then "a" and "b", which use its share "docs";
// "idle" uses neither. Every service starts with `status`.
inline void AddResourceUsers(int status) {
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    platform.AddVolume(kVolume, "uuid-1");
    platform.AddShare("docs", kVolume);
    platform.AddService("a").List(TLIB_SERVICECFG_SHARE, {"docs"}).Status(status);
    platform.AddService("idle").List(TLIB_SERVICECFG_SHARE, {"music"}).Status(status);
    platform.AddService("b").List(TLIB_SERVICECFG_SHARE, {"docs"}).Status(status);
    platform.AddService("direct").List(TLIB_SERVICECFG_VOLUME, {kVolume}).Status(status);
}

inline const ResourceControl &ControlOf(const ResourceControl &control) { return control; }

template <typename Case>
const ResourceControl &ControlOf(const std::tuple<ResourceControl, Case> &param) {
    return std::get<0>(param);
}

// The users, and the function under test with its core call, for a
// parameter that is the control alone or the control with one case.
template <typename Param>
class ResourceControlFixture : public PlatformTest, public testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        AddResourceUsers(Control().statusBefore);
    }
    static const ResourceControl &Control() {
        return ControlOf(testing::WithParamInterface<Param>::GetParam());
    }
    static int Call(const char *resource, int category) {
        return Control().function(resource, category);
    }
    static std::vector<std::string> ControlCalls() {
        return platform().CallTexts({Control().coreCall});
    }
    static std::string ControlCall(const std::string &service) {
        return Control().coreCall + "(" + service + Control().extraArguments + ")";
    }
    // The users in the order the function walks them, given in traversal order.
    static std::vector<std::string> InWalkOrder(std::vector<std::string> users) {
        if (Control().order == WalkOrder::kLastToFirst) {
            std::reverse(users.begin(), users.end());
        }
        return users;
    }
    static std::vector<std::string> ControlCallsInWalkOrder(const std::vector<std::string> &users) {
        std::vector<std::string> calls;
        for (const std::string &user : InWalkOrder(users)) {
            calls.push_back(ControlCall(user));
        }
        return calls;
    }
};

class ResourceControlTest : public ResourceControlFixture<ResourceControl> {};

TEST_P(ResourceControlTest, HandsEveryUserOverInItsWalkOrder) {
    EXPECT_EQ(Call("docs", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(ControlCalls(), testing::ElementsAreArray(ControlCallsInWalkOrder({"a", "b"})));

    platform().ClearJournal();
    EXPECT_EQ(Call(kVolume, TLIB_SERVICECFG_VOLUME), 0);
    EXPECT_THAT(ControlCalls(),
                testing::ElementsAreArray(ControlCallsInWalkOrder({"direct", "a", "b"})));
    for (const char *user : {"direct", "a", "b"}) {
        EXPECT_EQ(platform().StatusOf(user), Control().statusAfter) << user;
    }
    EXPECT_EQ(platform().StatusOf("idle"), Control().statusBefore);
    EXPECT_THAT(platform().LogLines(), testing::IsEmpty());
}

TEST_P(ResourceControlTest, ResourceThatNoServiceUsesTouchesNothing) {
    EXPECT_EQ(Call("photos", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(ControlCalls(), testing::IsEmpty());
}

// The traversal found "direct" before the shares failed; it is not touched.
TEST_P(ResourceControlTest, VolumeWhoseSharesCannotBeListedTouchesNoService) {
    platform().Fail("TESKShareEnumByMntPath");

    EXPECT_EQ(Call(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(ControlCalls(), testing::IsEmpty());
    EXPECT_THAT(testlog::WithoutLineNumbers(platform().LogLines()),
                testing::ElementsAre(teskdouble::LogLine{
                    LOG_ERR,
                    "service_resource_reverse_traversal.cpp:N failed to enum share in "
                    "/mnt/vol1"}));
}

// For the functions that end the walk at the first user that fails; the
// others instantiate only the suites above and below.
class ResourceControlStopsAtFirstFailureTest : public ResourceControlTest {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ResourceControlStopsAtFirstFailureTest);

TEST_P(ResourceControlStopsAtFirstFailureTest, SecondUserFailingStopsTheWalk) {
    const std::vector<std::string> walk = InWalkOrder({"direct", "a", "b"});
    platform().Fail(Control().coreCall).WithArg(0, walk[1]);

    EXPECT_EQ(Call(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(ControlCalls(), testing::ElementsAre(ControlCall(walk[0]), ControlCall(walk[1])));
    EXPECT_EQ(platform().StatusOf(walk[0]), Control().statusAfter);
    EXPECT_EQ(platform().StatusOf(walk[2]), Control().statusBefore);
    EXPECT_THAT(platform().LogLines(), testing::IsEmpty());
}

struct BadArgument {
    std::string name;
    const char *resource;
    int category;
};

inline void PrintTo(const BadArgument &argument, std::ostream *os) { *os << argument.name; }

class ResourceControlBadArgumentTest
    : public ResourceControlFixture<std::tuple<ResourceControl, BadArgument>> {
protected:
    static const BadArgument &Argument() { return std::get<1>(GetParam()); }
};

inline auto EachBadArgument(const ResourceControl &control) {
    return testing::Combine(
        testing::Values(control),
        testing::Values(BadArgument{"NullResource", nullptr, TLIB_SERVICECFG_SHARE},
                        BadArgument{"CategoryZero", "docs", 0},
                        BadArgument{"CategoryThree", "docs", 3}));
}

inline std::string BadArgumentName(
    const testing::TestParamInfo<ResourceControlBadArgumentTest::ParamType> &info) {
    return std::get<1>(info.param).name;
}

TEST_P(ResourceControlBadArgumentTest, IsRecordedUnderItsOwnUnitBeforeAnythingIsAllocated) {
    EXPECT_EQ(Call(Argument().resource, Argument().category), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), Control().unitFile);
    EXPECT_GT(platform().ErrorLine(), 0);
    ASSERT_EQ(platform().Journal().size(), 1U);
    EXPECT_EQ(platform().Journal()[0].function, "TLIBCErrSetEx");
    EXPECT_THAT(platform().LogLines(), testing::IsEmpty());
}

class ResourceControlAllocationTest
    : public ResourceControlFixture<std::tuple<ResourceControl, int>> {
protected:
    static int FailingAllocation() { return std::get<1>(GetParam()); }
};

// The function's own list, then the traversal's service, scratch and share
// lists.
inline auto EachAllocation(const ResourceControl &control) {
    return testing::Combine(testing::Values(control), testing::Values(1, 2, 3, 4));
}

TEST_P(ResourceControlAllocationTest, FailingTouchesNoService) {
    platform().Fail("TLIBCSzListAlloc").OnCall(FailingAllocation());

    EXPECT_EQ(Call(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(ControlCalls(), testing::IsEmpty());
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(),
              static_cast<std::size_t>(FailingAllocation()));
}
