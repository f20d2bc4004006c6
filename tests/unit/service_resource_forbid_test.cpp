// Pausing the services that use a share or a volume, on the double.
#include "resource_control_tests.h"

namespace {

// Tells the shared suites what forbidding looks like: users are walked first to last, each pause
// gets the name and no further argument, and a running service ends up paused.
const ResourceControl kForbid{.function = TESKServiceResourceForbid,
                              .coreCall = "TLIBServicePause",
                              .extraArguments = "",
                              .order = WalkOrder::kFirstToLast,
                              .statusBefore = teskdouble::kStatusRunning,
                              .statusAfter = teskdouble::kStatusPaused,
                              .unitFile = "service_resource_forbid.cpp"};

INSTANTIATE_TEST_SUITE_P(Forbid, ResourceControlTest, testing::Values(kForbid));
// Here a failing pause ends the walk, which needs its own suite beside the common ones.
INSTANTIATE_TEST_SUITE_P(Forbid, ResourceControlStopsAtFirstFailureTest, testing::Values(kForbid));
INSTANTIATE_TEST_SUITE_P(Forbid, ResourceControlBadArgumentTest, EachBadArgument(kForbid),
                         BadArgumentName);
INSTANTIATE_TEST_SUITE_P(Forbid, ResourceControlAllocationTest, EachAllocation(kForbid));

}  // namespace
