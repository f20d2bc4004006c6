// Stopping the services that use a share or a volume, on the double.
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
class RemoveTest : public PlatformTest {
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
    static std::vector<std::string> Stops() { return platform().CallTexts({"TLIBServiceStop"}); }
};

struct BadArgument {
    std::string name;
    const char *resource;
    int category;
};

void PrintTo(const BadArgument &param, std::ostream *os) { *os << param.name; }

class RemoveBadArgumentTest : public RemoveTest, public testing::WithParamInterface<BadArgument> {};

INSTANTIATE_TEST_SUITE_P(Refused, RemoveBadArgumentTest,
                         testing::Values(BadArgument{"NullResource", nullptr,
                                                     TLIB_SERVICECFG_SHARE},
                                         BadArgument{"CategoryZero", "docs", 0},
                                         BadArgument{"CategoryThree", "docs", 3}),
                         [](const auto &test) { return test.param.name; });

TEST_P(RemoveBadArgumentTest, IsRecordedUnderItsOwnUnitBeforeAnythingIsAllocated) {
    EXPECT_EQ(TESKServiceResourceRemove(GetParam().resource, GetParam().category), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_resource_remove.cpp");
    EXPECT_GT(platform().ErrorLine(), 0);
    ASSERT_EQ(platform().Journal().size(), 1U);
    EXPECT_EQ(platform().Journal()[0].function, "TLIBCErrSetEx");
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(RemoveTest, StopsEveryUserFirstToLastDirectUsersFirstAlwaysWithOne) {
    EXPECT_EQ(TESKServiceResourceRemove("docs", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Stops(), ElementsAre("TLIBServiceStop(a, 1)", "TLIBServiceStop(b, 1)"));

    platform().ClearJournal();
    EXPECT_EQ(TESKServiceResourceRemove(kVolume, TLIB_SERVICECFG_VOLUME), 0);
    EXPECT_THAT(Stops(), ElementsAre("TLIBServiceStop(direct, 1)", "TLIBServiceStop(a, 1)",
                                     "TLIBServiceStop(b, 1)"));
    EXPECT_EQ(platform().StatusOf("b"), teskdouble::kStatusStopped);
    EXPECT_EQ(platform().StatusOf("idle"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(RemoveTest, ResourceThatNoServiceUsesStopsNothing) {
    EXPECT_EQ(TESKServiceResourceRemove("photos", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Stops(), IsEmpty());
}

TEST_F(RemoveTest, SecondStopFailingStopsTheWalk) {
    platform().Fail("TLIBServiceStop").WithArg(0, "a");

    EXPECT_EQ(TESKServiceResourceRemove(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Stops(), ElementsAre("TLIBServiceStop(direct, 1)", "TLIBServiceStop(a, 1)"));
    EXPECT_EQ(platform().StatusOf("direct"), teskdouble::kStatusStopped);
    EXPECT_EQ(platform().StatusOf("b"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

// The function's own list, then the traversal's service, scratch and share
// lists: a failure anywhere touches no service.
class RemoveAllocationTest : public RemoveTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachAllocation, RemoveAllocationTest, testing::Values(1, 2, 3, 4));

TEST_P(RemoveAllocationTest, FailingTouchesNoService) {
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam());

    EXPECT_EQ(TESKServiceResourceRemove(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Stops(), IsEmpty());
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(), static_cast<size_t>(GetParam()));
}

// The traversal found "direct" before the shares failed; it is not stopped.
TEST_F(RemoveTest, VolumeWhoseSharesCannotBeListedTouchesNoService) {
    platform().Fail("TESKShareEnumByMntPath");

    EXPECT_EQ(TESKServiceResourceRemove(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Stops(), IsEmpty());
    EXPECT_THAT(testlog::WithoutLineNumbers(platform().LogLines()),
                ElementsAre(teskdouble::LogLine{
                    LOG_ERR,
                    "service_resource_reverse_traversal.cpp:N failed to enum share in "
                    "/mnt/vol1"}));
}

}  // namespace
