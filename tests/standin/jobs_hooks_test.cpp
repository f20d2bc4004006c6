// Hook programs and init jobs: run directly with the action word, every job
// tried even when one fails, names checked.
#include <filesystem>

#include "standin_root.h"

namespace {

class JobsTest : public StandinTest {
protected:
    void SetUp() override {
        root().WriteRecordingScript("initjobs/smbd", "smbd");
        root().WriteRecordingScript("initjobs/nmbd", "nmbd");
        root().WriteRecordingScript("initjobs/broken", "broken", 4);
    }
};

TEST_F(JobsTest, RestartsAndReloadsEveryJobInOrder) {
    ListHolder jobs({"smbd", "nmbd"});
    ASSERT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), 0);
    ASSERT_EQ(ServicecfgInitJobReload(jobs.get(), 0), 0);
    EXPECT_EQ(root().RunLog(),
              (Lines{"smbd restart", "nmbd restart", "smbd reload", "nmbd reload"}));
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"initjob-restart", "smbd"},
                                                           {"initjob-restart", "nmbd"},
                                                           {"initjob-reload", "smbd"},
                                                           {"initjob-reload", "nmbd"}}));
}

TEST_F(JobsTest, AFailedMissingOrRefusedJobFailsTheCallButTheOthersStillRun) {
    ListHolder jobs({"smbd", "missing", "broken", "../initjobs/smbd", "nmbd"});
    EXPECT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), -1);
    EXPECT_EQ(root().RunLog(), (Lines{"smbd restart", "broken restart", "nmbd restart"}));
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"initjob-restart", "smbd"},
                                                           {"initjob-restart-failed", "broken"},
                                                           {"initjob-restart", "nmbd"}}));
}

TEST_F(JobsTest, AMissingJobHasItsOwnCode) {
    ListHolder jobs({"missing"});
    EXPECT_EQ(ServicecfgInitJobReload(jobs.get(), 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
}

TEST_F(JobsTest, AnEmptyListSucceedsAndANullOneFails) {
    ListHolder jobs;
    EXPECT_EQ(ServicecfgInitJobRestart(jobs.get(), 0), 0);
    EXPECT_EQ(ServicecfgInitJobRestart(nullptr, 0), -1);
    EXPECT_EQ(ServicecfgInitJobReload(nullptr, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_FALSE(root().Exists("run.log"));
}

class HookTest : public StandinTest {};

struct HookCase {
    int action;
    const char *word;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const HookCase &c, std::ostream *out) { *out << c.word; }

class HookActionTest : public HookTest, public testing::WithParamInterface<HookCase> {};

TEST_P(HookActionTest, RunsTheHookWithTheActionWord) {
    root().WriteRecordingScript("hooks/svc", "svc");
    const std::string hook = root().Path("hooks/svc");
    ASSERT_EQ(ServiceRunHookByAction(hook.c_str(), GetParam().action), 0);
    EXPECT_EQ(root().RunLog(), Lines{std::string("svc ") + GetParam().word});
}

INSTANTIATE_TEST_SUITE_P(Cases, HookActionTest,
                         testing::Values(HookCase{1, "start"}, HookCase{2, "restart"},
                                         HookCase{3, "reload"}, HookCase{4, "stop"},
                                         HookCase{5, "pause"}, HookCase{6, "resume"}));

TEST_F(HookTest, TheHookBufferRunsAsItIsAndARelativeHookIsTakenFromTheRoot) {
    root().WriteRecordingScript("hooks/svc", "svc");
    root().WriteService("svc", "[hooks]\nrestart = hooks/svc\n");
    char hook[1024] = {};
    ASSERT_EQ(TLIBServicecfgActionHookGet("svc", 2, hook, sizeof hook), 1);
    ASSERT_EQ(ServiceRunHookByAction(hook, 2), 0);
    ASSERT_EQ(ServiceRunHookByAction("hooks/svc", 3), 0);
    EXPECT_EQ(root().RunLog(), (Lines{"svc restart", "svc reload"}));
}

TEST_F(HookTest, AHookThatDoesNotFitTheBufferFails) {
    root().WriteService("svc", "[hooks]\nrestart = /" + std::string(40, 'h') + "\n");
    char hook[32];
    EXPECT_EQ(TLIBServicecfgActionHookGet("svc", 2, hook, sizeof hook), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D07);
    EXPECT_STREQ(hook, "");
}

TEST_F(HookTest, FailuresAndBadArguments) {
    root().WriteRecordingScript("hooks/failing", "failing", 1);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/missing").c_str(), 2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    EXPECT_EQ(ServiceRunHookByAction(nullptr, 2), -1);
    EXPECT_EQ(ServiceRunHookByAction("", 2), -1);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 0), -1);
    EXPECT_EQ(ServiceRunHookByAction(root().Path("hooks/failing").c_str(), 7), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(root().RunLog(), Lines{"failing restart"});
    EXPECT_EQ(root().JournalEntries(),
              (std::vector<Lines>{{"hook-failed", root().Path("hooks/failing"), "restart"},
                                  {"hook-failed", root().Path("hooks/missing"), "restart"}}));
}

}  // namespace
