// What a person reads when a step fails or a plan is long or empty: the
// program at fault and why, the platform's code with --verbose, plan
// numbers aligned at any count, a plan without steps that ends in a
// sentence, and check's summary after its findings on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steps/step_report.h"
#include "terminal_run.h"
#include "tool_run.h"

namespace {

using Strings = std::vector<std::string>;

class FailureWordsTest : public clitest::DemoRootTest {
protected:
    // s1 with a pause hook of `mode`; s2 to s6 without one, so that the run
    // goes on past the failure.
    void UseHookOfMode(clitest::fs::perms mode) {
        // The script itself would succeed, so whether the pause fails rests on `mode` alone.
        clitest::WriteFile(root_ / "hooks/pause.sh", "#!/bin/sh\nexit 0\n");
        clitest::fs::permissions(root_ / "hooks/pause.sh", mode);
        std::vector<std::pair<std::string, std::string>> services;
        // The registry holds s1 alone, which is why the summaries below count one step on one
        // service.
        services.emplace_back("s1",
                              clitest::ServiceText("1", {}, "\n[hooks]\npause = hooks/pause.sh"));
        UseServices(services);
    }
};

TEST_F(FailureWordsTest, AFailedStepNamesTheHookAndWhyItCouldNotRun) {
    // Read and write for the owner, 0600, leaves the hook in place but not executable, so the
    // reason given must differ from that of a missing file.
    UseHookOfMode(clitest::fs::perms::owner_read | clitest::fs::perms::owner_write);
    const clitest::ToolResult result = Run({"--quiet", "pause-all", "M"});
    EXPECT_EQ(result.status, 3) << result.err;
    // The failed service counts neither as changed nor as unchanged: 0 + 0 + 1 makes up the one
    // service of the headline.
    EXPECT_EQ(result.out,
              "pause-all took 1 step on 1 service, 1 failed:\n"
              "  pause s1 for reason M failed for service s1: the pause hook 'hooks/pause.sh' is "
              "not executable\n"
              "Services: 0 changed, 0 unchanged, 1 failed.\n");
}

TEST_F(FailureWordsTest, VerboseAddsThePlatformCodeToEveryFailedStep) {
    UseHookOfMode(clitest::fs::perms::owner_read | clitest::fs::perms::owner_write);
    const clitest::ToolResult result = Run({"--quiet", "--verbose", "pause-all", "M"});
    const Strings lines = clitest::Lines(result.out);
    ASSERT_GE(lines.size(), 2U) << result.out;
    // Index 0 is the headline and index 1 the failed step. The number after 0x is left open, so
    // the line is matched by its start here and by its ending and a word in between below.
    EXPECT_EQ(lines[1].rfind("  pause s1 for reason M failed for service s1: the pause hook "
                             "'hooks/pause.sh' is not executable [platform error 0x",
                             0),
              0U)
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with("]")) << lines[1];
    EXPECT_NE(lines[1].find(" at "), std::string::npos) << lines[1];
}

TEST_F(FailureWordsTest, APackageToolThatIsMissingIsNamed) {
    // The fixed folders must be covered before the remove below, which would otherwise delete the
    // machine's own package tool.
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    clitest::fs::remove("/usr/tesk/bin/teskpkg");
    const clitest::ToolResult result = Run({"--quiet", "addons", "stop"});
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.out.find("  run /usr/tesk/bin/teskpkg onoffall stop failed: the program "
                              "'/usr/tesk/bin/teskpkg' is missing\n"),
              std::string::npos)
        << result.out;
}

// Builds the report by hand, so the plan's wording is tested without running the tool. Step i
// pauses service si, and since the headline takes index 0, step i also stands at lines[i].
teskcli::ChangeReport PlanOf(std::size_t steps) {
    teskcli::ChangeReport report;
    report.command = "pause-all";
    report.planned = true;
    for (std::size_t i = 1; i <= steps; ++i) {
        teskcli::Step step;
        step.call = teskcli::StepCall::kPause;
        step.arguments = {"s" + std::to_string(i)};
        step.changed = true;
        report.steps.push_back(step);
    }
    return report;
}

// Numbers are padded to the width of the largest, five digits for 10000 steps, but to no less than
// four: step 3 of 3 still gets three spaces in front.
TEST(PlanLinesTest, NumbersAlignAtAnyStepCount) {
    const Strings lines = teskcli::ReportLines(PlanOf(10000));
    ASSERT_EQ(lines.size(), 10001U);
    EXPECT_EQ(lines[1], "    1. pause s1");
    EXPECT_EQ(lines[999], "  999. pause s999");
    EXPECT_EQ(lines[1000], " 1000. pause s1000");
    EXPECT_EQ(lines[10000], "10000. pause s10000");
    EXPECT_EQ(teskcli::ReportLines(PlanOf(3))[3], "   3. pause s3");
}

TEST(PlanLinesTest, APlanWithoutStepsEndsInASentence) {
    EXPECT_EQ(teskcli::ReportLines(PlanOf(0)),
              Strings{"pause-all would take no step: it would change nothing."});
}

TEST_F(FailureWordsTest, CheckOnATerminalEndsWithItsSummary) {
    const std::string terminal = clitest::TerminalTextOf(root_, {"check"}, true);
    const Strings lines = clitest::Lines(terminal);
    ASSERT_GE(lines.size(), 2U) << terminal;
    EXPECT_EQ(lines.front().rfind("loop: ", 0), 0U) << terminal;
    EXPECT_EQ(lines.back().rfind("teskservice: check found ", 0), 0U) << terminal;
    // A terminal turns a newline into carriage return and newline, and splitting the text at the
    // newline leaves the carriage return at the end of the line.
    EXPECT_TRUE(lines.back().ends_with(
        " to look at in the registry; each finding names the services concerned.\r"))
        << terminal;
}

}  // namespace
