// A call the platform makes to itself while it serves a step is forwarded to
// the platform but is no step of its own.
#include "platform_fixture.h"
#include "steps/step_layer.h"
#include "steps/step_words.h"

namespace {

class NestedCallTest : public PlatformTest {};

TEST_F(NestedCallTest, ThePlatformsOwnCallIsForwardedButNotAStep) {
    platform().AddService("a");
    teskcli::SetLayerMode(teskcli::LayerMode::kForward);
    ASSERT_EQ(TLIBServiceStop("a", 1), 0);

    const std::vector<teskcli::Step> steps = teskcli::TakeSteps();
    ASSERT_EQ(steps.size(), 1U);
    EXPECT_EQ(teskcli::StepWords(steps[0]), "stop a");
    EXPECT_THAT(platform().CallTexts({"TLIBServicePause", "TLIBServiceStop"}),
                testing::ElementsAre("TLIBServicePause(a)"));
    EXPECT_EQ(platform().StatusOf("a"), teskdouble::kStatusPaused);
}

}  // namespace
