// Hook programs and init jobs: run directly with the action word, every job
// tried even when one fails, names checked.
#include <chrono>
#include <filesystem>
#include <future>

#include "codes.h"
#include "standin_root.h"

namespace {

using tesk::standin::ActionWord;

// Runs init jobs and hook programs through the library's C calls in a test root, and checks each
// outcome by its return code, the code from TLIBCErrGet, the run log the recording scripts write
// and the journal. The job tests share the scripts that SetUp writes, while the hook tests write
// their own. Where a service matters, its hook is first fetched with TLIBServicecfgActionHookGet
// and the same buffer is then run, so the service's status can be changed between the two steps.
// The result must follow the status at the time of the run, not at the time of the fetch.
class JobsTest : public StandinTest {
protected:
    void SetUp() override {
        root().WriteRecordingScript("initjobs/smbd", "smbd");
        root().WriteRecordingScript("initjobs/nmbd", "nmbd");
        // The last argument makes this job fail, but only after it has logged its run, so the log
        // still holds "broken restart".
        root().WriteRecordingScript("initjobs/broken", "broken", 4);
    }
};

// Log and journal are compared as whole ordered lists, so a job run twice, skipped or run out of
// turn fails the test.
TEST_F(JobsTest, RestartsAndReloadsEveryJobInOrder) {
    ListOwner jobs(MakeList({"smbd", "nmbd"}));
    ASSERT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), 0);
    ASSERT_EQ(ServicecfgInitJobReload(jobs.get(), 0), 0);
    // Each log line is the script's label followed by the action word it was given, as in "smbd
    // restart".
    EXPECT_EQ(root().RunLog(),
              (Lines{"smbd restart", "nmbd restart", "smbd reload", "nmbd reload"}));
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"initjob-restart", "smbd"},
                                                           {"initjob-restart", "nmbd"},
                                                           {"initjob-reload", "smbd"},
                                                           {"initjob-reload", "nmbd"}}));
}

TEST_F(JobsTest, AFailedMissingOrRefusedJobFailsTheCallButTheOthersStillRun) {
    // "missing" has no script, "broken" runs and fails, and "../initjobs/smbd" would reach a real
    // script if it were simply joined to the folder. That smbd is logged once, not twice, shows
    // the last one is refused by its name. "nmbd" comes after all of them to show that the list is
    // worked through to its end.
    ListOwner jobs(MakeList({"smbd", "missing", "broken", "../initjobs/smbd", "nmbd"}));
    EXPECT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), -1);
    EXPECT_EQ(root().RunLog(), (Lines{"smbd restart", "broken restart", "nmbd restart"}));
    // Only jobs that were started leave a journal entry; the missing and the refused name leave
    // none.
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"initjob-restart", "smbd"},
                                                           {"initjob-restart-failed", "broken"},
                                                           {"initjob-restart", "nmbd"}}));
}

// 0x0D06 tells a job without a script apart from a program that failed; a missing hook program, by
// contrast, gives 0x0D05 like a failing one.
TEST_F(JobsTest, AMissingJobHasItsOwnCode) {
    ListOwner jobs(MakeList({"missing"}));
    EXPECT_EQ(ServicecfgInitJobReload(jobs.get(), 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
}

// An empty list is valid work with nothing to do, while a null list is a bad argument. The log
// file is made by the first script that runs, so its absence shows that neither kind of call
// started a job.
TEST_F(JobsTest, AnEmptyListSucceedsAndANullOneFails) {
    ListOwner jobs(MakeList({}));
    EXPECT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), 0);
    EXPECT_EQ(ServicecfgInitJobRestart(nullptr, 0), -1);
    EXPECT_EQ(ServicecfgInitJobReload(nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(root().Exists("run.log"));
}

class HookTest : public StandinTest {};

// Pairs an action number with the word the program receives for it.
struct HookCase {
    int action;
    const char *word;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const HookCase &c, std::ostream *out) { *out << c.word; }

class HookActionTest : public HookTest, public testing::WithParamInterface<HookCase> {};

// The caller passes a number and the script is given a word: action 2 leaves "svc restart" in the
// log. The absolute path has no service before a tab, so no status takes part here.
TEST_P(HookActionTest, RunsTheHookWithTheActionWord) {
    root().WriteRecordingScript("hooks/svc", "svc");
    const std::string hook = root().Path("hooks/svc");
    ASSERT_EQ(ServiceRunHookByAction(hook.c_str(), GetParam().action), 0);
    EXPECT_EQ(root().RunLog(), Lines{std::string("svc ") + GetParam().word});
}

// Actions run from 1 to 6; the numbers just outside, 0 and 7, are refused in
// FailuresAndBadArguments.
INSTANTIATE_TEST_SUITE_P(Cases, HookActionTest,
                         testing::Values(HookCase{1, "start"}, HookCase{2, "restart"},
                                         HookCase{3, "reload"}, HookCase{4, "stop"},
                                         HookCase{5, "pause"}, HookCase{6, "resume"}));

TEST_F(HookTest, TheHookBufferRunsAsItIsAndARelativeHookIsTakenFromTheRoot) {
    root().WriteRecordingScript("hooks/svc", "svc");
    root().WriteService("svc", "[hooks]\nrestart = hooks/svc\n");
    char hook[1024] = {};
    // The fetch returns 1, not 0, when it has written a hook to the buffer.
    ASSERT_EQ(TLIBServicecfgActionHookGet("svc", 2, hook, sizeof hook), 1);
    ASSERT_EQ(ServiceRunHookByAction(hook, 2), 0);
    // A path relative to the root, given by the caller itself, finds the same script. The
    // different action number makes the two runs distinguishable in the log.
    ASSERT_EQ(ServiceRunHookByAction("hooks/svc", 3), 0);
    EXPECT_EQ(root().RunLog(), (Lines{"svc restart", "svc reload"}));
}

// A hook as TLIBServicecfgActionHookGet wrote it names its service, whose
// status is read again when the hook is run: a restart or reload of a
// service paused or stopped since is not run. The other actions' hooks run
// whatever the status (a caller starts a stopped service, resumes a paused
// one).
struct StatusCase {
    const char *name;
    // The case names give the meaning of the values used: 1 is running, 2 stopped, 8 paused and 0
    // unknown.
    int status;
    int action;
    bool runs;
};

void PrintTo(const StatusCase &c, std::ostream *out) { *out << c.name; }

class HookStatusTest : public HookTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(HookStatusTest, ARestartOrReloadHookRunsOnlyForARunningService) {
    const StatusCase &c = GetParam();
    root().WriteRecordingScript("hooks/svc", "svc");
    // While the hook is fetched the service is running and has a hook for each action the cases
    // use, so the fetch succeeds in every case.
    root().WriteService("svc",
                        "[service]\nstatus = 1\n\n[hooks]\nrestart = hooks/svc\n"
                        "reload = hooks/svc\nstart = hooks/svc\nresume = hooks/svc\n");
    char hook[1024] = {};
    ASSERT_EQ(TLIBServicecfgActionHookGet("svc", c.action, hook, sizeof hook), 1);
    // The status changes only after the fetch. The new file keeps just the restart hook, yet the
    // start and resume cases still run, so the program comes from the buffer and only the status
    // is read again.
    root().WriteService("svc", "[service]\nstatus = " + std::to_string(c.status) +
                                   "\n\n[hooks]\nrestart = hooks/svc\n");

    const char *word = ActionWord(c.action);
    if (c.runs) {
        EXPECT_EQ(ServiceRunHookByAction(hook, c.action), 0);
        EXPECT_EQ(root().RunLog(), Lines{std::string("svc ") + word});
        return;
    }
    // A skipped hook is a failure with a code of its own, and the journal names the service and
    // the action rather than the program's path.
    EXPECT_EQ(ServiceRunHookByAction(hook, c.action), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D0D);
    EXPECT_FALSE(root().Exists("run.log"));
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"hook-skipped", "svc", word}}));
}

// The status alone does not decide: with status 8, action 2 is skipped but action 6 runs. An
// unknown status does not hold a restart back.
INSTANTIATE_TEST_SUITE_P(Statuses, HookStatusTest,
                         testing::Values(StatusCase{"RestartOfARunningService", 1, 2, true},
                                         StatusCase{"RestartOfAnUnknownStatus", 0, 2, true},
                                         StatusCase{"RestartOfAPausedService", 8, 2, false},
                                         StatusCase{"RestartOfAStoppedService", 2, 2, false},
                                         StatusCase{"ReloadOfAPausedService", 8, 3, false},
                                         StatusCase{"StartOfAStoppedService", 2, 1, true},
                                         StatusCase{"ResumeOfAPausedService", 8, 6, true}),
                         [](const testing::TestParamInfo<StatusCase> &param) {
                             return std::string(param.param.name);
                         });

// The run waits for a restart lock that another thread holds (a pause in
// progress) and reads the status the holder left.
TEST_F(HookTest, AHookWaitsForItsServicesRestartLockAndSeesWhatItsHolderDid) {
    root().WriteRecordingScript("hooks/svc", "svc");
    root().WriteService("svc", "[service]\nstatus = 1\n\n[hooks]\nrestart = hooks/svc\n");
    char hook[1024] = {};
    ASSERT_EQ(TLIBServicecfgActionHookGet("svc", 2, hook, sizeof hook), 1);
    // 1 takes the lock and -1 gives it back. It must be held before the other thread starts, or
    // the hook could run at once.
    ASSERT_EQ(ServiceRestartLockCtl("svc", 1), 0);
    std::future<CallOutcome> run = std::async(std::launch::async, [&hook]() {
        // Braced initializers are evaluated left to right, so the error code is read after the
        // call, and on the thread that made it.
        return CallOutcome{ServiceRunHookByAction(hook, 2), TLIBCErrGet()};
    });
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the hook ran while another thread held its service's restart lock";
    // The pause is made while the lock is still held, and the lock is given back only afterwards.
    // The waiting run therefore finds a paused service and ends with 0x0D0D.
    ASSERT_EQ(TLIBServicePause("svc"), 0);
    ASSERT_EQ(ServiceRestartLockCtl("svc", -1), 0);
    EXPECT_EQ(run.get(), (CallOutcome{-1, 0x0D0D}));
    EXPECT_FALSE(root().Exists("run.log"));
}

// A bare program path (no service before a tab, or a '/' there) runs as a
// program the caller named, with no status to read.
TEST_F(HookTest, ABareProgramPathRunsWithoutAService) {
    root().WriteRecordingScript("hooks/odd\tname", "odd");
    // The text before the tab holds a '/', so it is not taken for a service name and the whole
    // string is the path.
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/odd\tname").c_str(), 2), 0);
    // Here "ghost" stands before the tab and names a service. The program exists, but the call
    // fails before running it, which is why the log ends up with one line.
    EXPECT_EQ(ServiceRunHookByAction(("ghost\t" + root().Path("hooks/odd\tname")).c_str(), 2), -1)
        << "a hook that names a service the registry lacks";
    EXPECT_EQ(TLIBCErrGet(), 0x0D02);
    EXPECT_EQ(root().RunLog(), Lines{"odd restart"});
}

TEST_F(HookTest, AHookThatDoesNotFitTheBufferFails) {
    // The path alone is 41 characters, more than the 31 that fit in the buffer beside the
    // terminator.
    root().WriteService("svc", "[hooks]\nrestart = /" + std::string(40, 'h') + "\n");
    char hook[32];
    EXPECT_EQ(TLIBServicecfgActionHookGet("svc", 2, hook, sizeof hook), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D07);
    // The buffer was never initialized, so the empty string was written by the failing call. A
    // cut-off path left there could name a different program.
    EXPECT_STREQ(hook, "");
}

TEST_F(HookTest, FailuresAndBadArguments) {
    root().WriteRecordingScript("hooks/failing", "failing", 1);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    // A program that is not there is reported and journalled just like one that ran and failed.
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/missing").c_str(), 2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    EXPECT_EQ(ServiceRunHookByAction(nullptr, 2), -1);
    EXPECT_EQ(ServiceRunHookByAction("", 2), -1);
    // The script exists, so it is the action number that is refused. The single log line below
    // shows the script ran only for the first call.
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 0), -1);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 7), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(root().RunLog(), Lines{"failing restart"});
    EXPECT_EQ(root().JournalEntries(),
              (std::vector<Lines>{{"hook-failed", root().Path("hooks/failing"), "restart"},
                                  {"hook-failed", root().Path("hooks/missing"), "restart"}}));
}

}  // namespace
