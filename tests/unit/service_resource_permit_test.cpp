// Resuming the services that use a share or a volume, on the double.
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
// All start paused.
class PermitTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        platform().AddVolume(kVolume, "uuid-1");
        platform().AddShare("docs", kVolume);
        platform().AddService("a").List(TLIB_SERVICECFG_SHARE, {"docs"});
        platform().AddService("idle").List(TLIB_SERVICECFG_SHARE, {"music"});
        platform().AddService("b").List(TLIB_SERVICECFG_SHARE, {"docs"});
        platform().AddService("direct").List(TLIB_SERVICECFG_VOLUME, {kVolume});
        for (const std::string &name : platform().ServiceNames()) {
            platform().Service(name).Status(teskdouble::kStatusPaused);
        }
    }
    static std::vector<std::string> Resumes() {
        return platform().CallTexts({"TLIBServiceResume"});
    }
};

struct BadArgument {
    std::string name;
    const char *resource;
    int category;
};

void PrintTo(const BadArgument &param, std::ostream *os) { *os << param.name; }

class PermitBadArgumentTest : public PermitTest, public testing::WithParamInterface<BadArgument> {};

INSTANTIATE_TEST_SUITE_P(Refused, PermitBadArgumentTest,
                         testing::Values(BadArgument{"NullResource", nullptr,
                                                     TLIB_SERVICECFG_SHARE},
                                         BadArgument{"CategoryZero", "docs", 0},
                                         BadArgument{"CategoryThree", "docs", 3}),
                         [](const auto &test) { return test.param.name; });

TEST_P(PermitBadArgumentTest, IsRecordedUnderItsOwnUnitBeforeAnythingIsAllocated) {
    EXPECT_EQ(TESKServiceResourcePermit(GetParam().resource, GetParam().category), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_resource_permit.cpp");
    EXPECT_GT(platform().ErrorLine(), 0);
    ASSERT_EQ(platform().Journal().size(), 1U);
    EXPECT_EQ(platform().Journal()[0].function, "TLIBCErrSetEx");
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(PermitTest, ResumesEveryUserLastToFirst) {
    EXPECT_EQ(TESKServiceResourcePermit("docs", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Resumes(), ElementsAre("TLIBServiceResume(b)", "TLIBServiceResume(a)"));

    platform().ClearJournal();
    EXPECT_EQ(TESKServiceResourcePermit(kVolume, TLIB_SERVICECFG_VOLUME), 0);
    EXPECT_THAT(Resumes(), ElementsAre("TLIBServiceResume(b)", "TLIBServiceResume(a)",
                                       "TLIBServiceResume(direct)"));
    EXPECT_EQ(platform().StatusOf("direct"), teskdouble::kStatusRunning);
    EXPECT_EQ(platform().StatusOf("idle"), teskdouble::kStatusPaused);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(PermitTest, ResourceThatNoServiceUsesResumesNothing) {
    EXPECT_EQ(TESKServiceResourcePermit("photos", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(Resumes(), IsEmpty());
}

TEST_F(PermitTest, EveryResumeFailingStillTriesAllAndSucceeds) {
    platform().Fail("TLIBServiceResume");

    EXPECT_EQ(TESKServiceResourcePermit(kVolume, TLIB_SERVICECFG_VOLUME), 0);

    EXPECT_THAT(Resumes(), ElementsAre("TLIBServiceResume(b)", "TLIBServiceResume(a)",
                                       "TLIBServiceResume(direct)"));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

// The function's own list, then the traversal's service, scratch and share
// lists: a failure anywhere touches no service.
class PermitAllocationTest : public PermitTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachAllocation, PermitAllocationTest, testing::Values(1, 2, 3, 4));

TEST_P(PermitAllocationTest, FailingTouchesNoService) {
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam());

    EXPECT_EQ(TESKServiceResourcePermit(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Resumes(), IsEmpty());
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(), static_cast<size_t>(GetParam()));
}

// The traversal found "direct" before the shares failed; it is not resumed.
TEST_F(PermitTest, VolumeWhoseSharesCannotBeListedTouchesNoService) {
    platform().Fail("TESKShareEnumByMntPath");

    EXPECT_EQ(TESKServiceResourcePermit(kVolume, TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(Resumes(), IsEmpty());
    EXPECT_THAT(testlog::WithoutLineNumbers(platform().LogLines()),
                ElementsAre(teskdouble::LogLine{
                    LOG_ERR,
                    "service_resource_reverse_traversal.cpp:N failed to enum share in "
                    "/mnt/vol1"}));
}

}  // namespace
