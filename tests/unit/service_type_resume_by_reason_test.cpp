/*
 * Runs the shared type-and-reason tests on resuming, then checks that a pause and a resume with
 * the same reason leave the services running with no reason recorded.
 */
#include "type_reason_twin_tests.h"

INSTANTIATE_TEST_SUITE_P(Resume, TypeReasonTwinTest,
                         testing::Values(TypeReasonTwin{
                             TESKServiceTypeResumeByReason, "TLIBServiceResumeByReason",
                             "service_type_resume_by_reason.cpp", "resume"}));

namespace {

class TypeResumeByReasonTest : public PlatformTest {};

TEST_F(TypeResumeByReasonTest, ResumeUndoesAPauseForTheSameReasonInListingOrder) {
    platform().AddService("a");
    platform().AddService("other").Set("is_application", "no");
    platform().AddService("b");

    // ASSERT stops the test here, since the checks on resuming prove nothing unless the pause
    // succeeded first.
    ASSERT_EQ(TESKServiceTypePauseByReason(SERVICE_TYPE_APP, "ErrNetService"), 0);
    EXPECT_EQ(platform().StatusOf("a"), teskdouble::kStatusPaused);
    EXPECT_EQ(platform().ListOf("b", TLIB_SERVICECFG_PAUSE_REASON), Names({"ErrNetService"}));
    ASSERT_EQ(TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, "ErrNetService"), 0);

    // The service between a and b is no application, so neither function is called for it, and
    // both walks keep registration order.
    EXPECT_THAT(platform().CallTexts({"TLIBServicePauseByReason", "TLIBServiceResumeByReason"}),
                testing::ElementsAre("TLIBServicePauseByReason(a, ErrNetService)",
                                     "TLIBServicePauseByReason(b, ErrNetService)",
                                     "TLIBServiceResumeByReason(a, ErrNetService)",
                                     "TLIBServiceResumeByReason(b, ErrNetService)"));
    EXPECT_EQ(platform().StatusOf("a"), teskdouble::kStatusRunning);
    EXPECT_EQ(platform().StatusOf("other"), teskdouble::kStatusRunning);
    EXPECT_THAT(platform().ListOf("b", TLIB_SERVICECFG_PAUSE_REASON), testing::IsEmpty());
}

}  // namespace
