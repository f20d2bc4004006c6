// Restart and reload by type on the stand-in: real hooks and init jobs that
// look, while they run, whether the restart locks are held (a try-lock of
// each service's byte of the stand-in's lock file, from another process).
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dot_files.h"
#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;

LogLine Info(const std::string &text) {
    return {LOG_INFO, "service_type_action.cpp:N teskservice: " + text};
}

// Applications hooked (a hook for both actions), jobbed and late (init
// jobs), stopped and paused (skipped by status), and other (no application).
class TypeActionOnStandinTest : public StandinTest {
protected:
    void SetUp() override {
        if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "python3 is needed to try the restart locks";
        }
        teskdouble::ClearCapturedLog();
        std::filesystem::create_directory(root().Path("locks"));
        WriteLockReporter("hooks/hooked", "hooked");
        for (const char *job : {"jobbed-job", "shared-job", "late-job", "never-job", "other-job"}) {
            WriteLockReporter(std::string("initjobs/") + job, job);
        }
        root().WriteService("hooked",
                            "[service]\nstatus = 1\n\n[hooks]\nrestart = hooks/hooked\n"
                            "reload = hooks/hooked\n\n[upstart_job]\nnever-job\n");
        root().WriteService("jobbed",
                            "[service]\nstatus = 1\n\n[upstart_job]\njobbed-job\n"
                            "shared-job\n");
        root().WriteService("late", "[service]\nstatus = 1\n\n[upstart_job]\nlate-job\n");
        root().WriteService("stopped", "[service]\nstatus = 2\n\n[upstart_job]\nnever-job\n");
        root().WriteService("paused", "[service]\nstatus = 8\n\n[hooks]\nrestart = hooks/hooked\n");
        root().WriteService("other",
                            "[service]\nstatus = 1\n\n[attributes]\nis_application = no\n"
                            "\n[upstart_job]\nother-job\n");
    }

    // A program that records its tag, its argument and whether each
    // application's restart lock is held by someone else at that moment
    // ("held" only when the try-lock meets a conflict).
    void WriteLockReporter(const std::string &relative, const std::string &tag) {
        const std::string lockFile =
            root().Path(std::string("locks/") + tesk::standin::kRestartLockFile);
        const auto state = [](const char *name) {
            return "$(state " + std::to_string(tesk::standin::LockByte(name)) + ")";
        };
        root().WriteScript(
            relative,
            "state() { python3 -c 'import fcntl, sys\n"
            "try:\n"
            "    fcntl.lockf(open(sys.argv[1], \"r+b\"), fcntl.LOCK_EX | fcntl.LOCK_NB, 1, "
            "int(sys.argv[2]))\n"
            "except (BlockingIOError, PermissionError):\n"
            "    sys.exit(75)' '" +
                lockFile +
                "' \"$1\"; case $? in "
                "0) echo free;; 75) echo held;; *) echo unknown;; esac; }\n"
                "echo \"" +
                tag + " $1 hooked=" + state("hooked") + " jobbed=" + state("jobbed") +
                " late=" + state("late") + "\" >> '" + root().Path("run.log") + "'\n");
    }

    // The journal's lock, hook and init job lines as "<action> <target> [detail]".
    std::vector<std::string> Actions() {
        std::vector<std::string> actions;
        for (const Lines &entry : root().JournalEntries()) {
            std::string text = entry[0] + " " + entry[1];
            if (entry.size() > 2) {
                text += " " + entry[2];
            }
            actions.push_back(text);
        }
        return actions;
    }

    static std::vector<LogLine> Log() {
        return testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    }
};

TEST_F(TypeActionOnStandinTest, RestartRunsHooksAndInitJobsWhileTheLocksAreHeld) {
    ASSERT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), 0);

    EXPECT_EQ(root().RunLog(), Lines({"hooked restart hooked=held jobbed=free late=free",
                                      "jobbed-job restart hooked=held jobbed=held late=held",
                                      "shared-job restart hooked=held jobbed=held late=held",
                                      "late-job restart hooked=held jobbed=held late=held"}));
    EXPECT_THAT(Actions(),
                ElementsAre("lock hooked", "hook " + root().Path("hooks/hooked") + " restart",
                            "lock jobbed", "lock late", "initjob-restart jobbed-job",
                            "initjob-restart shared-job", "initjob-restart late-job",
                            "unlock hooked", "unlock jobbed", "unlock late"));
    EXPECT_THAT(Log(), ElementsAre(Info("Type [APP] restarting"), Info("service [hooked] restart"),
                                   Info("service [jobbed] restart"), Info("service [late] restart"),
                                   Info("Type [APP] restart finished")));
}

// The library takes no lock for a reload; the stand-in holds the service's
// restart lock while its hook runs, so that no pause overlaps the run.
TEST_F(TypeActionOnStandinTest, ReloadTakesNoLock) {
    ASSERT_EQ(TESKServiceTypeReload(SERVICE_TYPE_APP), 0);

    EXPECT_EQ(root().RunLog(), Lines({"hooked reload hooked=held jobbed=free late=free",
                                      "jobbed-job reload hooked=free jobbed=free late=free",
                                      "shared-job reload hooked=free jobbed=free late=free",
                                      "late-job reload hooked=free jobbed=free late=free"}));
    EXPECT_THAT(Actions(), ElementsAre("hook " + root().Path("hooks/hooked") + " reload",
                                       "initjob-reload jobbed-job", "initjob-reload shared-job",
                                       "initjob-reload late-job"));
}

TEST_F(TypeActionOnStandinTest, MissingInitJobFailsTheRestartAndLocksAreStillGivenBack) {
    root().WriteService("late", "[service]\nstatus = 1\n\n[upstart_job]\nno-such-job\n");

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    const std::vector<std::string> actions = Actions();
    ASSERT_GE(actions.size(), 3U);
    EXPECT_THAT(std::vector<std::string>(actions.end() - 3, actions.end()),
                ElementsAre("unlock hooked", "unlock jobbed", "unlock late"));
    const std::vector<LogLine> log = Log();
    ASSERT_EQ(log.size(), 6U);
    EXPECT_EQ(log[4].priority, LOG_ERR);
    EXPECT_THAT(log[4].text, testing::StartsWith("service_type_action.cpp:N Failed to restart "
                                                 "service. [0x0D06 "));
}

}  // namespace
