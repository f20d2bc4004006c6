/*
 * Runs the shared type-and-reason tests on pausing, with its functions, source file and verb.
 */
#include "type_reason_twin_tests.h"

INSTANTIATE_TEST_SUITE_P(Pause, TypeReasonTwinTest,
                         testing::Values(TypeReasonTwin{
                             TESKServiceTypePauseByReason, "TLIBServicePauseByReason",
                             "service_type_pause_by_reason.cpp", "pause"}));
