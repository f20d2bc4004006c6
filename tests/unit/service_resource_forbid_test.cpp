// Pausing the services that use a share or a volume, on the double.
#include <string>
#include <vector>

#include "../support/log_lines.h"
#include "platform_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kVolume = "/mnt/vol1";

// Three users of the volume: "direct" lists the volume itself and comes
// first in the traversal, then "a" and "b", which use its share "docs".
class ForbidTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        platform().AddVolume(kVolume, "uuid-1");
        platform().AddShare("docs", kVolume);
        platform().AddService("a").List(TLIB_SERVICECFG_SHARE, {"docs"});
        platform().AddService("idle").List(TLIB_SERVICECFG_SHARE, {"music"});
        platform().AddService("b").List(TLIB_SERVICECFG_SHARE, {"docs"});
        platform().AddService("direct").List(TLIB_SERVICECFG_VOLUME, {kVolume});
    }
    static std::vector<std::string> Pauses() { return platform().CallTexts({"TLIBServicePause"}); }
};

struct BadArgument {
    std::string name;
    const char *resource;
    int category;
};

void PrintTo(const BadArgument &param, std::ostream *os) { *os << param.name; }

class ForbidBadArgumentTest : public ForbidTest, public testing::WithParamInterface<BadArgument> {};

INSTANTIATE_TEST_SUITE_P(Refused, ForbidBadArgumentTest,
                         testing::Values(BadArgument{"NullResource", nullptr,
                                                     TLIB_SERVICECFG_SHARE},
                                         BadArgument{"CategoryZero", "docs", 0},
                                         BadArgument{"CategoryThree", "docs", 3}),
                         [](const auto &test) { return test.param.name; });

TEST_P(ForbidBadArgumentTest, IsRecordedUnderItsOwnUnitBeforeAnythingIsAllocated) {
    EXPECT_EQ(TESKServiceResourceForbid(GetParam().resource, GetParam().category), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_resource_forbid.cpp");
    EXPECT_GT(platform().ErrorLine(), 0);
    ASSERT_EQ(platform().Journal().size(), 1U);
    EXPECT_EQ(platform().Journal()[0].function, "TLIBCErrSetEx");
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(ForbidTest, PausesEveryUserFirstToLastDirectUsersFirst) {
    EXPECT_EQ(TESKServiceResourceForbid("docs", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Pauses(), ElementsAre("TLIBServicePause(a)", "TLIBServicePause(b)"));

    platform().ClearJournal();
    EXPECT_EQ(TESKServiceResourceForbid(kVolume, TLIB_SERVICECFG_VOLUME), 0);
    EXPECT_THAT(Pauses(), ElementsAre("TLIBServicePause(direct)", "TLIBServicePause(a)",
                                      "TLIBServicePause(b)"));
    EXPECT_EQ(platform().StatusOf("b"), teskdouble::kStatusPaused);
    EXPECT_EQ(platform().StatusOf("idle"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(ForbidTest, ResourceThatNoServiceUsesPausesNothing) {
    EXPECT_EQ(TESKServiceResourceForbid("photos", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Pauses(), IsEmpty());
}

TEST_F(ForbidTest, SecondPauseFailingStopsTheWalk) {
    platform().Fail("TLIBServicePause").WithArg(0, "a");

    EXPECT_EQ(TESKServiceResourceForbid(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Pauses(), ElementsAre("TLIBServicePause(direct)", "TLIBServicePause(a)"));
    EXPECT_EQ(platform().StatusOf("direct"), teskdouble::kStatusPaused);
    EXPECT_EQ(platform().StatusOf("b"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

// The function's own list, then the traversal's service, scratch and share
// lists: a failure anywhere touches no service.
class ForbidAllocationTest : public ForbidTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachAllocation, ForbidAllocationTest, testing::Values(1, 2, 3, 4));

TEST_P(ForbidAllocationTest, FailingTouchesNoService) {
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam());

    EXPECT_EQ(TESKServiceResourceForbid(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Pauses(), IsEmpty());
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(), static_cast<size_t>(GetParam()));
}

// The traversal found "direct" before the shares failed; it is not paused.
TEST_F(ForbidTest, VolumeWhoseSharesCannotBeListedTouchesNoService) {
    platform().Fail("TESKShareEnumByMntPath");

    EXPECT_EQ(TESKServiceResourceForbid(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Pauses(), IsEmpty());
    EXPECT_THAT(testlog::WithoutLineNumbers(platform().LogLines()),
                ElementsAre(teskdouble::LogLine{
                    LOG_ERR,
                    "service_resource_reverse_traversal.cpp:N failed to enum share in "
                    "/mnt/vol1"}));
}

}  // namespace
