// Signals during a changing run. Ctrl-C: the step that is being made ends,
// no further change reaches the platform, the restart locks the run took
// are given back, the summary names what was not reached and the tool exits
// 130; a second Ctrl-C ends the tool at once. A reader that goes away
// (SIGPIPE) ends nothing: the operation completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "held_hook.h"

namespace {

namespace fs = clitest::fs;
using Strings = std::vector<std::string>;

class InterruptionTest : public clitest::HeldHookTest {
protected:
    // The run interrupted once while its first hook runs.
    clitest::ToolResult Interrupted(const Strings &arguments) {
        const clitest::StartedProgram tool = Start(arguments);
        EXPECT_TRUE(HookStarted());
        kill(tool.pid, SIGINT);
        usleep(100000);
        ReleaseHook();
        return clitest::FinishProgram(tool);
    }
};

TEST_F(InterruptionTest, APauseAllEndsAfterTheStepInHandAndNamesTheRest) {
    const clitest::ToolResult result = Interrupted({"pause-all", "Maintenance"});
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(JournalOf("pause").size(), 1U) << Journal();
    EXPECT_NE(result.out.find("Not reached (the run was interrupted): "), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("pause-all interrupted: 2 step(s) were not made"), std::string::npos)
        << result.err;
    const clitest::ToolResult again = Run({"resume-all", "Maintenance"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(InterruptionTest, AnInterruptedJsonRunIsOneObjectNamingWhatWasNotReached) {
    const clitest::ToolResult result = Interrupted({"--json", "pause-all", "Maintenance"});
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.out.find("\"kind\": \"interrupted\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"not_reached\": ["), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("\"not_reached\": []"), std::string::npos) << result.out;
}

// Restart by type takes a service's restart lock, runs its hook and gives
// the lock back: after Ctrl-C in the first hook that lock is still given
// back, and no other lock is taken.
TEST_F(InterruptionTest, ARestartGivesBackTheLockItTook) {
    const clitest::ToolResult result = Interrupted({"restart", "APP"});
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(JournalOf("lock"), Strings{"lock s1"}) << Journal();
    EXPECT_EQ(JournalOf("unlock"), Strings{"unlock s1"}) << Journal();
    EXPECT_EQ(JournalOf("hook").size(), 1U) << Journal();
}

TEST_F(InterruptionTest, ASecondCtrlCEndsTheToolAtOnce) {
    const clitest::StartedProgram tool = Start({"pause-all", "Maintenance"});
    ASSERT_TRUE(HookStarted());
    kill(tool.pid, SIGINT);
    usleep(100000);
    kill(tool.pid, SIGINT);
    const clitest::ToolResult result = clitest::FinishProgram(tool);
    ReleaseHook();
    EXPECT_EQ(result.signal, SIGINT) << result.status << result.err;
}

// The reader takes two lines and goes: the tool's further output is
// dropped, and every service is paused all the same.
using BrokenPipeTest = clitest::DemoRootTest;

TEST_F(BrokenPipeTest, AReaderThatGoesAwayEndsNothing) {
    Strings argv = {"bash", "-c", "\"$@\" 2>&1 | head -2 >/dev/null; echo \"${PIPESTATUS[0]}\"",
                    "bash"};
    for (std::string &word :
         clitest::ToolCommand({"--root", root_.string(), "pause-all", "Maintenance"})) {
        argv.push_back(std::move(word));
    }
    const clitest::ToolResult piped = clitest::RunProgram(argv);
    EXPECT_EQ(piped.out, "0\n") << piped.err;
    const Strings actions = clitest::JournalActions(Journal());
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [](const std::string &action) { return action.starts_with("pause "); }),
              25)
        << Journal();
}

}  // namespace
