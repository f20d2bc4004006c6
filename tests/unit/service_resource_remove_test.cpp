// Stopping the services that use a share or a volume, on the double; every
// stop is asked with the flags 1.
#include "resource_control_tests.h"

namespace {

const ResourceControl kRemove{.function = TESKServiceResourceRemove,
                              .coreCall = "TLIBServiceStop",
                              .extraArguments = ", 1",
                              .order = WalkOrder::kFirstToLast,
                              .statusBefore = teskdouble::kStatusRunning,
                              .statusAfter = teskdouble::kStatusStopped,
                              .unitFile = "service_resource_remove.cpp"};

INSTANTIATE_TEST_SUITE_P(Remove, ResourceControlTest, testing::Values(kRemove));
INSTANTIATE_TEST_SUITE_P(Remove, ResourceControlStopsAtFirstFailureTest, testing::Values(kRemove));
INSTANTIATE_TEST_SUITE_P(Remove, ResourceControlBadArgumentTest, EachBadArgument(kRemove),
                         BadArgumentName);
INSTANTIATE_TEST_SUITE_P(Remove, ResourceControlAllocationTest, EachAllocation(kRemove));

}  // namespace
