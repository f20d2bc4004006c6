// The index of a run's services that its report counts with: each service
// once in the order first named, whether its steps come together or apart,
// steps that name none left out, and every name found again at any count.
#include <gmock/gmock.h>

#include <string>
#include <string_view>
#include <vector>

#include "steps/step_services.h"

namespace {

using teskcli::StepServices;

teskcli::Step StepOn(const std::string &service) {
    teskcli::Step step;
    step.call = service.empty() ? teskcli::StepCall::kExec : teskcli::StepCall::kRestartLock;
    step.arguments = {service.empty() ? "/usr/tesk/bin/teskpkg" : service, "1"};
    return step;
}

TEST(StepServicesTest, NamesEachServiceOnceInTheOrderFirstNamed) {
    const std::vector<teskcli::Step> steps = {StepOn("b"), StepOn("b"), StepOn("a"), StepOn(""),
                                              StepOn("b"), StepOn("c"), StepOn("a")};
    const StepServices services(steps);
    EXPECT_THAT(services.Names(), testing::ElementsAre("b", "a", "c"));
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        positions.push_back(services.Of(i));
    }
    EXPECT_THAT(positions, testing::ElementsAre(0, 0, 1, StepServices::kNone, 0, 2, 1));
    EXPECT_TRUE(services.Holds("c"));
    EXPECT_FALSE(services.Holds("d"));
    EXPECT_FALSE(services.Holds("")) << "a step that names no service adds none";
}

// Enough names that many share a slot of the table, each named twice, the
// second time after all the others.
TEST(StepServicesTest, FindsEveryNameAgainAmongThousands) {
    constexpr std::size_t kServices = 5000;
    std::vector<teskcli::Step> steps;
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < kServices; ++i) {
            steps.push_back(StepOn("svc" + std::to_string(i)));
        }
    }
    const StepServices services(steps);
    ASSERT_EQ(services.Count(), kServices);
    for (std::size_t i = 0; i < kServices; ++i) {
        ASSERT_EQ(services.Of(i), i);
        ASSERT_EQ(services.Of(kServices + i), i) << "svc" << i << " named again";
        ASSERT_EQ(services.Names()[i], "svc" + std::to_string(i));
    }
}

}  // namespace
