// Resuming the services that use a share or a volume, on the double. All
// start paused; permitting walks the users in the reverse of forbidding.
#include "resource_control_tests.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The expected states are those of forbidding swapped round, and the walk is reversed, so services
// come back in the opposite order to the one in which they were paused.
const ResourceControl kPermit{.function = TESKServiceResourcePermit,
                              .coreCall = "TLIBServiceResume",
                              .extraArguments = "",
                              .order = WalkOrder::kLastToFirst,
                              .statusBefore = teskdouble::kStatusPaused,
                              .statusAfter = teskdouble::kStatusRunning,
                              .unitFile = "service_resource_permit.cpp"};

INSTANTIATE_TEST_SUITE_P(Permit, ResourceControlTest, testing::Values(kPermit));
INSTANTIATE_TEST_SUITE_P(Permit, ResourceControlBadArgumentTest, EachBadArgument(kPermit),
                         BadArgumentName);
INSTANTIATE_TEST_SUITE_P(Permit, ResourceControlAllocationTest, EachAllocation(kPermit));

class PermitTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The base set-up has to run first, since this call adds services to the double.
        AddResourceUsers(teskdouble::kStatusPaused);
    }
};

// A failing resume does not stop the walk: b, a and direct are each tried once. The result is 0
// and nothing is logged, so the caller cannot tell from either that the services stayed paused.
TEST_F(PermitTest, EveryResumeFailingStillTriesAllAndSucceeds) {
    platform().Fail("TLIBServiceResume");

    EXPECT_EQ(TESKServiceResourcePermit(kVolume, TLIB_SERVICECFG_VOLUME), 0);

    EXPECT_THAT(
        platform().CallTexts({"TLIBServiceResume"}),
        ElementsAre("TLIBServiceResume(b)", "TLIBServiceResume(a)", "TLIBServiceResume(direct)"));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

}  // namespace
