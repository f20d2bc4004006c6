// The tool's own lock for changing runs: a second run waits for the first
// and says so, --no-wait fails at once with 75, a dry run takes no lock, and
// a lock file that is a link, a FIFO or another user's is refused without
// blocking. The lock lives outside the root and goes when its run ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "held_hook.h"

namespace {

namespace fs = clitest::fs;
using Strings = std::vector<std::string>;

constexpr int kLockHeld = 75;

class ToolLockTest : public clitest::HeldHookTest {
protected:
    // The lock's path, as a --no-wait run names it while the first run holds
    // it in its hook.
    std::string HeldLockPath(clitest::StartedProgram &first) {
        first = Start({"pause-all", "Maintenance"});
        EXPECT_TRUE(HookStarted());
        const clitest::ToolResult refused = Run({"--no-wait", "resume-all", "Maintenance"});
        const std::string lead = "holds the lock ";
        const std::size_t at = refused.err.find(lead);
        const std::size_t end = refused.err.find(';', at);
        return at == std::string::npos
                   ? ""
                   : refused.err.substr(at + lead.size(), end - at - lead.size());
    }
};

constexpr const char *kWaiting =
    "teskservice: waiting for another changing run of teskservice to end (it holds "
    "/run/lock/teskservice-root-";

// Whether the started run says that it waits, within ten seconds: a slow
// machine may take a while to bring the second run as far as the lock.
bool SaysItWaits(const clitest::StartedProgram &run) {
    for (int i = 0; i < 1000; ++i) {
        if (clitest::ReadFile(run.outputs / "err").find(kWaiting) != std::string::npos) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

TEST_F(ToolLockTest, ASecondRunWaitsAndSaysSo) {
    const clitest::StartedProgram first = Start({"pause-all", "Maintenance"});
    ASSERT_TRUE(HookStarted());
    const clitest::StartedProgram second = Start({"resume-all", "Maintenance"});
    EXPECT_TRUE(SaysItWaits(second));
    EXPECT_EQ(JournalOf("resume"), Strings{}) << Journal();
    ReleaseHook();
    EXPECT_EQ(clitest::FinishProgram(first).status, 0);
    const clitest::ToolResult waited = clitest::FinishProgram(second);
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_NE(waited.err.find(kWaiting), std::string::npos) << waited.err;
    const Strings actions = clitest::JournalActions(Journal());
    ASSERT_FALSE(actions.empty());
    EXPECT_TRUE(actions.back().starts_with("resume ")) << Journal();
}

TEST_F(ToolLockTest, NoWaitFailsAtOnceAndADryRunTakesNoLock) {
    const clitest::StartedProgram first = Start({"pause-all", "Maintenance"});
    ASSERT_TRUE(HookStarted());
    const clitest::ToolResult refused = Run({"--no-wait", "resume-all", "Maintenance"});
    const clitest::ToolResult plan = Run({"--no-wait", "resume-all", "Maintenance", "--dry-run"});
    const clitest::ToolResult json = Run({"--no-wait", "--json", "pause", "APP", "Other"});
    ReleaseHook();
    EXPECT_EQ(clitest::FinishProgram(first).status, 0);
    EXPECT_EQ(refused.status, kLockHeld);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("resume-all: another changing run of teskservice holds the lock "
                               "/run/lock/teskservice-root-"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(json.status, kLockHeld);
    EXPECT_NE(json.out.find("\"kind\": \"lock-held\""), std::string::npos) << json.out;
    EXPECT_EQ(JournalOf("resume"), Strings{}) << Journal();
}

// The run that held the lock removes its file as it ends, so runs leave no
// file per root behind in the machine's lock folder.
TEST_F(ToolLockTest, TheLockFileGoesWithTheRun) {
    clitest::StartedProgram first;
    const std::string path = HeldLockPath(first);
    ASSERT_TRUE(path.starts_with("/run/lock/teskservice-root-")) << path;
    EXPECT_TRUE(fs::exists(path));
    ReleaseHook();
    EXPECT_EQ(clitest::FinishProgram(first).status, 0);
    EXPECT_FALSE(fs::exists(path));
}

// Two renames of different shares read and write the same share lists:
// without the lock one of them lost its update in every round.
TEST_F(ToolLockTest, ConcurrentRenamesLoseNoUpdate) {
    UseServices({{"files", clitest::ServiceText("1", {}, "\n[share]\nPublic\nMedia\n")}});
    for (int round = 0; round < 5; ++round) {
        const bool even = round % 2 == 0;
        const Strings names = even ? Strings{"Public", "Media", "PublicB", "MediaB"}
                                   : Strings{"PublicB", "MediaB", "Public", "Media"};
        const clitest::StartedProgram first = Start({"rename", "share", names[0], names[2]});
        const clitest::StartedProgram second = Start({"rename", "share", names[1], names[3]});
        EXPECT_EQ(clitest::FinishProgram(first).status, 0);
        EXPECT_EQ(clitest::FinishProgram(second).status, 0);
        const std::string shown = Run({"show", "files"}).out;
        EXPECT_NE(shown.find(names[2]), std::string::npos) << "round " << round << "\n" << shown;
        EXPECT_NE(shown.find(names[3]), std::string::npos) << "round " << round << "\n" << shown;
    }
}

struct PlantedCase {
    const char *label;
    void (*plant)(const std::string &path);
    const char *said;
};

void PrintTo(const PlantedCase &given, std::ostream *out) { *out << given.label; }

class PlantedLockTest : public ToolLockTest, public testing::WithParamInterface<PlantedCase> {};

// Whatever stands at the lock's name is refused by name and nothing is done;
// the link's target is left as it was.
TEST_P(PlantedLockTest, IsRefusedWithoutBlocking) {
    if (std::string(GetParam().label) == "another_users_file" && geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    clitest::StartedProgram first;
    const std::string path = HeldLockPath(first);
    ReleaseHook();
    clitest::FinishProgram(first);
    ASSERT_TRUE(path.starts_with("/run/lock/teskservice-root-")) << path;
    fs::remove(path);
    GetParam().plant(path);
    const std::string before = Journal();
    const clitest::ToolResult result = Run({"resume-all", "Maintenance"});
    fs::remove(path);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("the tool's lock " + path + " cannot be used: " + GetParam().said),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Journal(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedLockTest,
    testing::Values(
        PlantedCase{"link",
                    [](const std::string &path) { fs::create_symlink("/etc/passwd", path); },
                    "it is a symbolic link"},
        PlantedCase{"fifo", [](const std::string &path) { mkfifo(path.c_str(), 0644); },
                    "it is not a regular file"},
        PlantedCase{"folder", [](const std::string &path) { fs::create_directory(path); },
                    "Is a directory"},
        PlantedCase{"another_users_file",
                    [](const std::string &path) {
                        clitest::WriteFile(path, "");
                        chown(path.c_str(), 65534, 65534);
                    },
                    "it belongs to user 65534"}),
    [](const testing::TestParamInfo<PlantedCase> &given) {
        return std::string(given.param.label);
    });

}  // namespace
