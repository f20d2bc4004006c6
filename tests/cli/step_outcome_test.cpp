// The outcome of a real run on the demo appliance when a step fails: a hook
// that exits 3, a package tool that cannot run, a full file system under the
// root. The library still reports success; the tool names the failed step
// and its service, lists it in the JSON and exits with 3. Also: the services
// a permit leaves stopped, and the progress lines on a terminal only.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <string>
#include <vector>

#include "step_json.h"
#include "terminal_run.h"
#include "tool_run.h"

namespace {

using clitest::DemoRootTest;
using clitest::StepTexts;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr int kStepFailed = 3;

class StepOutcomeTest : public DemoRootTest {
protected:
    // The error object of the one failed step that names `service`.
    static std::string FailedEntryOf(const std::string &json, const std::string &service) {
        const std::size_t failed = json.find("\"failed\": [{");
        const std::size_t entry = json.find("\"service\": \"" + service + "\"", failed);
        return failed == std::string::npos || entry == std::string::npos
                   ? std::string()
                   : json.substr(entry, json.find('}', json.find("\"error\"", entry)) - entry);
    }
};

TEST_F(StepOutcomeTest, APauseHookThatExitsThreeFailsItsStepAndTheRunGoesOn) {
    clitest::WriteFile(root_ / "hooks/filetransfer.sh",
                       "#!/bin/sh\n[ \"$1\" = pause ] && exit 3\nexit 0\n");
    const clitest::ToolResult json = Run({"--json", "--quiet", "pause-all", "Maintenance"});
    EXPECT_EQ(json.status, kStepFailed) << json.err;
    EXPECT_EQ(StepTexts(json.out, "failed"), Strings{"pause filetransfer for reason Maintenance"});
    EXPECT_NE(FailedEntryOf(json.out, "filetransfer").find("\"error\": {\"message\": "),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("ok": false, "command": "pause-all", "status": 3)"),
              std::string::npos);
    EXPECT_NE(json.out.find(R"("error": {"kind": "steps")"), std::string::npos) << json.out;
    EXPECT_GT(StepTexts(json.out, "steps").size(), 20U) << "the walk went on";

    const clitest::ToolResult plain = Run({"--quiet", "pause-all", "Maintenance"});
    EXPECT_EQ(plain.status, kStepFailed);
    EXPECT_NE(plain.out.find("  pause filetransfer for reason Maintenance failed for service "
                             "filetransfer: "),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.err.find("pause-all: the library reported success, but 1 step of "),
              std::string::npos)
        << plain.err;
}

// A hook's call names no service; the outcome finds the service it belongs to
// and names the hook as the service's configuration does, below the root.
TEST_F(StepOutcomeTest, AFailedRestartHookIsNamedWithItsService) {
    clitest::WriteFile(root_ / "hooks/filetransfer.sh",
                       "#!/bin/sh\n[ \"$1\" = restart ] && exit 3\nexit 0\n");
    const clitest::ToolResult json = Run({"--json", "--quiet", "restart", "FILE_PROTOCOL"});
    EXPECT_EQ(json.status, kStepFailed) << "the library failed after making steps";
    EXPECT_EQ(StepTexts(json.out, "failed"), Strings{"run hook hooks/filetransfer.sh: restart"});
    EXPECT_NE(FailedEntryOf(json.out, "filetransfer"), "") << json.out;

    const clitest::ToolResult plain = Run({"--quiet", "restart", "FILE_PROTOCOL"});
    EXPECT_NE(plain.out.find("  run hook hooks/filetransfer.sh: restart failed for service "
                             "filetransfer: "),
              std::string::npos)
        << plain.out;
}

TEST_F(StepOutcomeTest, APackageToolThatCannotRunFailsItsStep) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    ASSERT_EQ(chmod("/usr/tesk/bin/teskpkg", 0644), 0);
    const clitest::ToolResult json = Run({"--json", "--quiet", "addons", "stop"});
    EXPECT_EQ(json.status, kStepFailed) << json.err << json.out;
    EXPECT_EQ(StepTexts(json.out, "failed"), Strings{"run /usr/tesk/bin/teskpkg onoffall stop"});
    const Strings steps = StepTexts(json.out, "steps");
    EXPECT_GT(steps.size(), 1U) << "the start-up scripts still ran";
}

// The services' folder on a tmpfs of its own that is full: every write of a
// service file fails, each step names its service, and the run still ends.
TEST_F(StepOutcomeTest, AFullFileSystemUnderTheRootFailsEachWriteForItsService) {
    if (const std::string &failure = privatemount::SandboxError(); !failure.empty()) {
        GTEST_SKIP() << failure;
    }
    const fs::path services = root_ / "services";
    const fs::path kept = root_.string() + "-services";
    fs::rename(services, kept);
    fs::create_directory(services);
    ASSERT_EQ(mount("tmpfs", services.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
    fs::copy(kept, services, fs::copy_options::recursive);
    fs::remove_all(kept);
    {
        std::ofstream filler(services / ".filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }
    const clitest::ToolResult json = Run({"--json", "--quiet", "pause-all", "Disk"});
    umount2(services.c_str(), MNT_DETACH);

    EXPECT_EQ(json.status, kStepFailed) << json.err << json.out;
    const Strings failed = StepTexts(json.out, "failed");
    EXPECT_EQ(failed, StepTexts(json.out, "steps"));
    EXPECT_EQ(failed.size(), 25U);
    EXPECT_NE(FailedEntryOf(json.out, "netshare").find("\"code\": "), std::string::npos)
        << json.out;
}

TEST_F(StepOutcomeTest, APermitAfterARemoveNamesTheServicesLeftStopped) {
    ASSERT_EQ(Run({"--quiet", "remove", "share", "Photos"}).status, 0);
    const clitest::ToolResult permit = Run({"--quiet", "permit", "share", "Photos"});
    EXPECT_EQ(permit.status, 0) << permit.err;
    EXPECT_NE(permit.out.find("Stopped now: "), std::string::npos) << permit.out;
    const clitest::ToolResult json = Run({"--json", "--quiet", "permit", "share", "Photos"});
    EXPECT_NE(json.out.find("\"stopped\": [\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"stopped\": []"), std::string::npos) << json.out;
}

TEST(StepOutcomeDocumentationTest, HelpAndManualTellTheDryRun) {
    EXPECT_NE(clitest::RunTool({"pause-all", "--help"}).out.find("\n  --dry-run"),
              std::string::npos);
    EXPECT_EQ(clitest::RunTool({"sort", "--help"}).out.find("\n  --dry-run"), std::string::npos)
        << "sort changes nothing";
    const std::string manual = clitest::ReadFile(TESK_MAN_PAGE);
    EXPECT_NE(manual.find(".SH PLANS AND OUTCOMES"), std::string::npos);
}

// The line shows from the step that reaches the sixth service on.
TEST_F(StepOutcomeTest, ProgressLinesOnlyOnATerminalForMoreThanAHandfulOfServices) {
    const std::string terminal = clitest::TerminalTextOf(root_, {"pause-all", "Maintenance"});
    const Strings states = clitest::ProgressStates(terminal);
    ASSERT_EQ(states.size(), 20U) << terminal;
    EXPECT_EQ(states.front(), "[6] pause remoteshell for reason Maintenance");
    EXPECT_EQ(states.back().rfind("[25] ", 0), 0U);
    for (const std::string &line : clitest::Screen(terminal)) {
        EXPECT_NE(line.rfind("[", 0), 0U) << "the progress line is gone at the end: " << line;
    }

    EXPECT_EQ(clitest::ProgressStates(
                  clitest::TerminalTextOf(root_, {"pause", "FILE_PROTOCOL", "Maintenance"}))
                  .size(),
              0U)
        << "four services are a handful";
    EXPECT_EQ(Run({"resume-all", "Maintenance"}).err.find("[6]"), std::string::npos)
        << "not a terminal";
}

// Over one service more than a handful: one line at the foot of the
// terminal, shown at the step that reaches the sixth service, never a line
// of its own; --quiet drops the library's log lines but keeps the progress,
// and the line is taken away before the tool's own words.
TEST_F(StepOutcomeTest, OneProgressLineJustAboveTheThreshold) {
    std::vector<std::pair<std::string, std::string>> services;
    for (const char *name : {"s1", "s2", "s3", "s4", "s5", "s6"}) {
        services.emplace_back(name, clitest::ServiceText("1", {}));
    }
    UseServices(services);
    const std::string terminal =
        clitest::TerminalTextOf(root_, {"--quiet", "pause-all", "Maintenance"}, true);
    EXPECT_EQ(terminal,
              "\r\033[K[6] pause s1 for reason Maintenance"
              "\r\033[Kpause-all took 6 steps on 6 services, all succeeded\r\n"
              "Services: 6 changed, 0 unchanged, 0 failed.\r\n");

    const std::string loud = clitest::TerminalTextOf(root_, {"resume-all", "Maintenance"});
    const Strings screen = clitest::Screen(loud);
    ASSERT_FALSE(screen.empty()) << loud;
    EXPECT_EQ(screen.front().rfind("library (info): ", 0), 0U) << loud;
    EXPECT_EQ(clitest::ProgressStates(loud), Strings{"[6] resume s6 for reason Maintenance"})
        << loud;
}

// A recorded pause takes three steps per service: the number counts steps,
// the handful counts services.
TEST_F(StepOutcomeTest, ProgressCountsEveryStepAndShowsPastAHandfulOfServices) {
    std::vector<std::pair<std::string, std::string>> services;
    for (const char *name : {"s1", "s2", "s3", "s4", "s5"}) {
        services.emplace_back(name, clitest::ServiceText("1", {}, "runkey = 1"));
    }
    UseServices(services);
    EXPECT_EQ(clitest::ProgressStates(
                  clitest::TerminalTextOf(root_, {"pause-all", "Maintenance", "--record"})),
              Strings{})
        << "five services are a handful, however many steps they take";

    services.emplace_back("s6", clitest::ServiceText("1", {}, "runkey = 1"));
    UseServices(services);
    EXPECT_EQ(clitest::ProgressStates(
                  clitest::TerminalTextOf(root_, {"pause-all", "Maintenance", "--record"})),
              (Strings{"[16] set the run key of s1 to 3",
                       "[17] write the pause reason list of s1: Maintenance",
                       "[18] add an override to the init jobs of s1"}));
}

// The first pause's hook plants a link as the journal, which the stand-in
// refuses, by name, on every step after: the repeats before the progress
// line shows are counted beside their line, above it, and the count starts
// again after it.
TEST_F(StepOutcomeTest, ACountOfRepeatedLogLinesComesBeforeTheNextProgressLine) {
    clitest::WriteFile(root_ / "hooks/plant.sh", "#!/bin/sh\nrm -f '" + root_.string() +
                                                     "/journal.log'\nln -s elsewhere '" +
                                                     root_.string() + "/journal.log'\n");
    clitest::fs::permissions(root_ / "hooks/plant.sh", clitest::fs::perms::owner_all);
    std::vector<std::pair<std::string, std::string>> services = {
        {"s1", clitest::ServiceText("1", {}, "\n[hooks]\npause = hooks/plant.sh")}};
    for (const char *name : {"s2", "s3", "s4", "s5", "s6"}) {
        services.emplace_back(name, clitest::ServiceText("1", {}));
    }
    UseServices(services);
    const Strings lines =
        clitest::Screen(clitest::TerminalTextOf(root_, {"pause", "APP", "Maintenance"}));
    ASSERT_GT(lines.size(), 1U);
    const std::string refused = lines[0];
    EXPECT_NE(refused.find("Refused [" + root_.string() + "/journal.log]: it is a symbolic link"),
              std::string::npos)
        << refused;
    EXPECT_EQ(lines, (Strings{refused, "(the line above was logged 5 more times)", refused}));
}

}  // namespace
