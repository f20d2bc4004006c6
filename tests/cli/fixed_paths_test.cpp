// Steps on the machine's fixed paths (the package tool, the start-up
// scripts, the volume maps) are marked as outside the root in the plan and
// the outcome, and the tool warns when the root's fixed-paths copies are not
// the folders those steps act on. The fixture: one service to pause and one
// start-up script beside the package tool.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using clitest::DemoRootTest;
namespace fs = std::filesystem;

// Binds the root's copy of a fixed folder on the folder for its lifetime, as
// scripts/sandbox does, so that the copy is in effect.
class BoundCopy {
public:
    // Keeps a failed mount as text instead of throwing, so that BindCopies can turn it into the
    // reason for a skip.
    BoundCopy(const fs::path &copy, std::string folder) : folder_(std::move(folder)) {
        if (mount(copy.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            error_ = "cannot bind " + copy.string() + " on " + folder_ + ": " + strerror(errno);
        }
    }
    ~BoundCopy() {
        // A mount that failed must not be undone, or the folder could lose a mount this object did
        // not make. MNT_DETACH takes the mount out of the tree even while something still uses it.
        if (error_.empty()) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    // Two owners of one mount would unmount the folder twice.
    BoundCopy(const BoundCopy &) = delete;
    BoundCopy &operator=(const BoundCopy &) = delete;

    const std::string &error() const { return error_; }

private:
    std::string folder_;
    std::string error_;
};

class FixedPathsTest : public DemoRootTest {
protected:
    void SetUp() override {
        DemoRootTest::SetUp();
        UseServices(
            {{"s1", clitest::ServiceText("1", {}, "\n[attributes]\nset_stop_on_bootup = yes")}});
        // Leaves 10-notes.sh as the one start-up script, so that switch off takes the three steps
        // of kPlan.
        for (const char *script : {"20-wiki.sh", "30-chat.sh"}) {
            fs::remove(root_ / "fixed-paths/usr/local/etc/rc.d" / script);
        }
    }

    // The root's copies in effect; false (with the test skipped) when that
    // cannot be had here.
    bool BindCopies() {
        // The cover goes on first and the copies are bound over it; when covering fails,
        // skipReason_ already holds the reason.
        if (!CoverFixedFolders()) {
            return false;
        }
        for (const std::string &folder : clitest::kFixedFolders) {
            // The folder is appended as a string because it begins with a slash: joined to root_
            // with the path operator, it would drop the root. The binding is stored before its
            // error is read, and those already made are undone with the fixture if a later one
            // fails.
            bound_.push_back(std::make_unique<BoundCopy>(root_ / ("fixed-paths" + folder), folder));
            if (!bound_.back()->error().empty()) {
                skipReason_ = bound_.back()->error();
                return false;
            }
        }
        return true;
    }

    std::string Copies() const { return root_.string() + "/fixed-paths"; }

    // Held by pointer because a BoundCopy can be neither copied nor moved when the vector grows.
    // The mounts last until the fixture object is destroyed, so they stay in place for all the
    // runs of a test.
    std::vector<std::unique_ptr<BoundCopy>> bound_;
};

// The count of services comes from step 3 alone, as the program steps name none; the pause works
// within the root and carries no mark.
constexpr const char *kPlan =
    "switch would take 3 steps on 1 service; the plan assumes that every step succeeds:\n"
    "   1. run /usr/tesk/bin/teskpkg onoffall stop  (outside the root)\n"
    "   2. run /usr/local/etc/rc.d/10-notes.sh stop  (outside the root)\n"
    "   3. pause s1 for reason ErrNetService\n";

// One step of the JSON, its members from "step" to "outside_root".
std::string StepJson(const std::string &words, const std::string &kind, const std::string &call,
                     const std::string &arguments, const std::string &service, bool outside) {
    // Leaves the object open: the caller adds the members that differ between a plan and an
    // outcome, and the closing brace. `service` goes in as raw JSON, so it is either null or a
    // name with its quotes.
    return R"({"step": ")" + words + R"(", "kind": ")" + kind + R"(", "call": ")" + call +
           R"(", "arguments": [)" + arguments + R"(], "service": )" + service +
           R"(, "changed": true, "outside_root": )" + (outside ? "true" : "false");
}

// A program run, with its arguments as the call gives them.
std::string ProgramJson(const std::string &line, const std::string &arguments) {
    return StepJson("run " + line, "run-program", "TLIBCExec", arguments, "null", true);
}

// Both program calls show five arguments, the unused ones as "(null)". The json delimiter is
// needed because that text holds a closing parenthesis followed by a quote, which would end a
// plain raw string.
const std::string kPackageTool =
    ProgramJson("/usr/tesk/bin/teskpkg onoffall stop",
                R"json("/usr/tesk/bin/teskpkg", "onoffall", "stop", "(null)", "(null)")json");
const std::string kScript = ProgramJson(
    "/usr/local/etc/rc.d/10-notes.sh stop",
    R"json("/usr/local/etc/rc.d/10-notes.sh", "stop", "(null)", "(null)", "(null)")json");

TEST_F(FixedPathsTest, APlanAndAnOutcomeMarkTheStepsOutsideTheRoot) {
    if (!BindCopies()) {
        GTEST_SKIP() << skipReason_;
    }
    const clitest::ToolResult plan = Run({"--quiet", "switch", "off", "--dry-run"});
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_EQ(plan.out, kPlan);
    EXPECT_EQ(plan.err, "") << "the root's copies are in effect";

    const std::string pause =
        StepJson("pause s1 for reason ErrNetService", "pause-for-reason",
                 "TLIBServicePauseByReason", R"("s1", "ErrNetService")", R"("s1")", false);
    const std::string planned = R"(, "will_fail": null})";
    EXPECT_EQ(Run({"--quiet", "--json", "switch", "off", "--dry-run"}).out,
              R"({"format_version": 1, "ok": true, "command": "switch", "status": 0, )"
              R"("result": {"code": 0, "changed": true, "dry_run": true, "steps_followed": true, )"
              R"("service_counts": {"changed": 1, "unchanged": 0, "failed": 0}, "steps": [)" +
                  kPackageTool + planned + ", " + kScript + planned + ", " + pause + planned +
                  R"(]}, "warnings": [], "error": null})" + "\n");

    const clitest::ToolResult outcome = Run({"--quiet", "--json", "switch", "off"});
    const std::string done = R"(, "result": 0, "failed": false})";
    EXPECT_NE(outcome.out.find(R"("steps": [)" + kPackageTool + done + ", " + kScript + done +
                               ", " + pause + done + "]"),
              std::string::npos)
        << outcome.out;
    // The JSON run above has already switched off; switching on again gives the next run a service
    // to change.
    ASSERT_EQ(Run({"--quiet", "switch", "on"}).status, 0);
    EXPECT_EQ(Run({"--quiet", "switch", "off"}).out,
              "switch took 3 steps on 1 service, all succeeded\n"
              "Services: 1 changed, 0 unchanged, 0 failed.\n"
              "Outside the root, on the machine's fixed paths:\n"
              "  run /usr/tesk/bin/teskpkg onoffall stop\n"
              "  run /usr/local/etc/rc.d/10-notes.sh stop\n");
}

// The summary names ten of them; the JSON all.
TEST_F(FixedPathsTest, AnOutcomeNamesTheFirstTenStepsOutsideTheRoot) {
    const fs::path scripts = root_ / "fixed-paths/usr/local/etc/rc.d";
    // Ten more scripts beside 10-notes.sh make eleven, and the package tool brings the steps to
    // 12.
    for (int script = 11; script <= 20; ++script) {
        fs::copy_file(scripts / "10-notes.sh", scripts / (std::to_string(script) + "-more.sh"));
    }
    if (!BindCopies()) {
        GTEST_SKIP() << skipReason_;
    }
    std::string expected =
        "addons took 12 steps, all succeeded\n"
        "Outside the root, on the machine's fixed paths:\n"
        "  run /usr/tesk/bin/teskpkg onoffall stop\n"
        "  run /usr/local/etc/rc.d/10-notes.sh stop\n";
    // The package tool, 10-notes.sh and scripts 11 to 18 are the ten named steps, which leaves 19
    // and 20 for the line about 2 more.
    for (int script = 11; script <= 18; ++script) {
        expected += "  run /usr/local/etc/rc.d/" + std::to_string(script) + "-more.sh stop\n";
    }
    expected += "  and 2 more steps outside the root (--json lists every step)\n";
    EXPECT_EQ(Run({"--quiet", "addons", "stop"}).out, expected);
}

// Copies of the root's files in the fixed folders are not the root's copies:
// what the steps change there does not reach the root.
TEST_F(FixedPathsTest, CopiesNotInEffectAreNamedInAWarningWhenAStepActsOutsideTheRoot) {
    // Covers without binding, unlike the tests above, so the steps find other folders than the
    // root's copies.
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    const std::string warning =
        "the root holds copies of /usr/tesk/bin, /usr/tesk/etc, /usr/local/etc/rc.d in " +
        Copies() +
        ", but they are not in effect here: the steps marked outside the root would act on the "
        "machine's own folders. To use the root's copies, run the command under "
        "scripts/sandbox: scripts/sandbox " +
        root_.string() + " -- teskservice switch ...";
    const clitest::ToolResult plan = Run({"--quiet", "switch", "off", "--dry-run"});
    // The marks follow the path a step uses, not whether the copies are in effect.
    EXPECT_EQ(plan.out, kPlan) << "the plan is the same";
    EXPECT_EQ(plan.err, "teskservice: warning: " + warning + "\n");
    EXPECT_NE(Run({"--quiet", "--json", "switch", "off", "--dry-run"})
                  .out.find(R"("warnings": [{"code": "fixed-paths-not-in-effect", "message": ")" +
                            warning + R"("}])"),
              std::string::npos);

    // A real run words the warning in the past, "acted on", where the plan says "would act on".
    const clitest::ToolResult run = Run({"--quiet", "switch", "off"});
    EXPECT_NE(run.err.find("the steps marked outside the root acted on the machine's own"),
              std::string::npos)
        << run.err;

    // The copies are still not in effect, so silence here shows that the warning depends on the
    // steps taken, not on the root alone.
    EXPECT_EQ(Run({"--quiet", "resume-all", "ErrNetService"}).err, "")
        << "no step acts outside the root";
    // Takes away the copies of both /usr/tesk/bin and /usr/tesk/etc, so the start-up script folder
    // is the one left to name.
    fs::remove_all(root_ / "fixed-paths/usr/tesk");
    EXPECT_EQ(Run({"--quiet", "switch", "off", "--dry-run"}).err,
              "teskservice: warning: the root holds copies of /usr/local/etc/rc.d in " + Copies() +
                  ", but they are not in effect here: the steps marked outside the root would "
                  "act on the machine's own folders. To use the root's copies, run the command "
                  "under scripts/sandbox: scripts/sandbox " +
                  root_.string() + " -- teskservice switch ...\n")
        << "only the folders the root holds a copy of";
    fs::remove_all(root_ / "fixed-paths");
    EXPECT_EQ(Run({"--quiet", "switch", "off", "--dry-run"}).err, "") << "the root holds no copy";
}

}  // namespace
