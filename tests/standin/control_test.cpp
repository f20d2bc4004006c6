// Service control persisted in the files: status transitions with the
// service's own hooks, pause reasons as a set, run keys, overrides, and the
// journal of what happened.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <variant>

#include "parsers.h"
#include "standin_root.h"

namespace {

// Drives the control calls on service files under a test root and checks what each leaves behind:
// the file's text, the log the hook scripts write when run, and the journal. The fixture installs
// recording scripts for the three hooks and writes services that name them, then reads status, run
// key and reasons back through the library, so most tests check the calls against each other as
// well as the file. In these tests a pause leaves status 8, a resume 1 and a stop 2. The later
// tests turn to the journal and to several processes changing the same files.
class ControlTest : public StandinTest {
protected:
    void SetUp() override {
        for (const char *action : {"pause", "resume", "stop"}) {
            // The log names a run by tag and action, so a run of hooks/pause reads "hook pause". A
            // test may write over one of these scripts afterwards, as the failing hook test does.
            root().WriteRecordingScript(std::string("hooks/") + action, "hook");
        }
    }

    // A service with hooks for pause, resume and stop, in the given status.
    void WriteService(const std::string &name, int status, const std::string &extra = "") {
        // `extra` lands after the [hooks] section, so it has to open a section of its own, such as
        // "[pause_reason]\nOther\n"; bare lines would become part of [hooks].
        root().WriteService(name, "[service]\nstatus = " + std::to_string(status) +
                                      "\n[hooks]\npause = hooks/pause\nresume = hooks/resume\n"
                                      "stop = hooks/stop\n" +
                                      extra);
    }

    int Status(const char *name) {
        // Starting from -1, which no test here expects, makes a call that returns 0 without
        // filling in the value fail the comparison that follows.
        int status = -1;
        EXPECT_EQ(TLIBServiceStatusGet(name, &status), 0);
        return status;
    }
    int RunKey(const char *name) {
        int runkey = -1;
        EXPECT_EQ(TLIBServicecfgRunKeyGet(name, &runkey), 0);
        return runkey;
    }
    Lines Reasons(const char *name) {
        ListOwner list(MakeList({}));
        EXPECT_EQ(TLIBServicecfgInfoGet(name, TLIB_SERVICECFG_PAUSE_REASON, list.handle()), 0);
        // The entries are copied out before the owner goes out of scope, and in the list's own
        // order, so callers that compare directly also check that order.
        return Entries(list.get());
    }
};

struct TransitionCase {
    const char *name;
    int status;
    std::function<int(const char *)> call;
    int after;
    // The whole expected log, not just a line it must hold: an empty list means that no hook may
    // run at all.
    Lines hooksRun;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const TransitionCase &c, std::ostream *out) { *out << c.name; }

// ControlTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TransitionTest : public ControlTest, public testing::WithParamInterface<TransitionCase> {};

TEST_P(TransitionTest, ChangesTheStatusAndRunsTheHookOnlyWhenItApplies) {
    const TransitionCase &c = GetParam();
    WriteService("svc", c.status);
    // The call must return 0 even where it does not apply: pausing a service in status 2 succeeds,
    // leaves 2 and logs nothing.
    EXPECT_EQ(c.call("svc"), 0);
    EXPECT_EQ(Status("svc"), c.after);
    EXPECT_EQ(root().RunLog(), c.hooksRun);
}

// The wrappers give the three calls one signature for the table; stop takes a second argument,
// fixed here at 1.
const auto kPause = [](const char *n) { return TLIBServicePause(n); };
const auto kResume = [](const char *n) { return TLIBServiceResume(n); };
const auto kStop = [](const char *n) { return TLIBServiceStop(n, 1); };

// Status 0 pauses just as 1 does, hook included. A stopped service is moved by neither pause nor
// resume, while stop works from both 1 and 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransitionTest,
    testing::Values(TransitionCase{"PauseRunning", 1, kPause, 8, {"hook pause"}},
                    TransitionCase{"PauseUnknown", 0, kPause, 8, {"hook pause"}},
                    TransitionCase{"PausePaused", 8, kPause, 8, {}},
                    TransitionCase{"PauseStopped", 2, kPause, 2, {}},
                    TransitionCase{"ResumePaused", 8, kResume, 1, {"hook resume"}},
                    TransitionCase{"ResumeRunning", 1, kResume, 1, {}},
                    TransitionCase{"ResumeStopped", 2, kResume, 2, {}},
                    TransitionCase{"StopRunning", 1, kStop, 2, {"hook stop"}},
                    TransitionCase{"StopPaused", 8, kStop, 2, {"hook stop"}},
                    TransitionCase{"StopStopped", 2, kStop, 2, {}}),
    [](const testing::TestParamInfo<TransitionCase> &param) { return param.param.name; });

TEST_F(ControlTest, AServiceWithoutHooksChangesStatusAlone) {
    // Written directly rather than through the fixture's helper, which would name the hooks; the
    // scripts are installed but this service does not refer to them.
    root().WriteService("plain", "[service]\nstatus = 1\n");
    EXPECT_EQ(TLIBServicePause("plain"), 0);
    EXPECT_EQ(Status("plain"), 8);
    EXPECT_EQ(TLIBServiceResume("plain"), 0);
    EXPECT_EQ(Status("plain"), 1);
    EXPECT_FALSE(root().Exists("run.log"));
}

TEST_F(ControlTest, AFailingHookFailsTheCallAndChangesNothing) {
    // Replaces the script from SetUp with one that records its run and then exits with 1.
    root().WriteRecordingScript("hooks/pause", "hook", 1);
    WriteService("svc", 1);
    const std::string before = root().ReadService("svc");
    EXPECT_EQ(TLIBServicePause("svc"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    EXPECT_EQ(TLIBServicePauseByReason("svc", "Maintenance"), -1);
    // Compared after both calls, so it also shows that the failed pause by reason did not record
    // "Maintenance". The log below has two runs because the first failure left the service
    // unpaused and the second call tried the hook again.
    EXPECT_EQ(root().ReadService("svc"), before);
    EXPECT_EQ(root().RunLog(), (Lines{"hook pause", "hook pause"}));
}

TEST_F(ControlTest, PauseReasonsAreASet) {
    WriteService("svc", 1);
    ASSERT_EQ(TLIBServicePauseByReason("svc", "ErrNetService"), 0);
    ASSERT_EQ(TLIBServicePauseByReason("svc", "ErrNetService"), 0);
    EXPECT_EQ(Reasons("svc"), Lines{"ErrNetService"});
    ASSERT_EQ(TLIBServicePauseByReason("svc", "Backup Action"), 0);
    EXPECT_EQ(Reasons("svc"), (Lines{"ErrNetService", "Backup Action"}));
    EXPECT_EQ(Status("svc"), 8);
    EXPECT_EQ(root().RunLog(), Lines{"hook pause"});  // paused once

    ASSERT_EQ(TLIBServiceResumeByReason("svc", "ErrNetService"), 0);
    EXPECT_EQ(Reasons("svc"), Lines{"Backup Action"});
    EXPECT_EQ(Status("svc"), 8);  // still held by the other reason

    ASSERT_EQ(TLIBServiceResumeByReason("svc", "Backup Action"), 0);
    EXPECT_EQ(Reasons("svc"), Lines{});
    EXPECT_EQ(Status("svc"), 1);
    // Two reasons held and released give one pause and one resume: the hooks follow the change of
    // status, not the number of reasons.
    EXPECT_EQ(root().RunLog(), (Lines{"hook pause", "hook resume"}));
}

TEST_F(ControlTest, ResumingByAReasonNotHeldChangesNothing) {
    // Paused with no reason at all: an empty reason list must not be taken for the last reason
    // having just gone, or this service would be resumed.
    WriteService("plainly paused", 8);
    WriteService("held", 8, "[pause_reason]\nOther\n");
    const std::string plain = root().ReadService("plainly paused");
    const std::string held = root().ReadService("held");
    EXPECT_EQ(TLIBServiceResumeByReason("plainly paused", "ErrNetService"), 0);
    EXPECT_EQ(TLIBServiceResumeByReason("held", "ErrNetService"), 0);
    EXPECT_EQ(root().ReadService("plainly paused"), plain);
    EXPECT_EQ(root().ReadService("held"), held);
    EXPECT_FALSE(root().Exists("run.log"));
}

TEST_F(ControlTest, TheLastReasonGoneTurnsARunKeyHeldPausedBackToEnabled) {
    // Recorded while running (a pause recorded for the next start): no hook
    // runs on the way back, but the run key is enabled again.
    WriteService("svc", 1, "[pause_reason]\nErrNetService\n");
    ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 3), 0);
    ASSERT_EQ(TLIBServiceResumeByReason("svc", "ErrNetService"), 0);
    EXPECT_EQ(RunKey("svc"), 1);
    EXPECT_EQ(Status("svc"), 1);
    EXPECT_FALSE(root().Exists("run.log"));
}

TEST_F(ControlTest, PlainResumeResumesWhateverReasonsAreHeldAndKeepsThem) {
    WriteService("svc", 1);
    ASSERT_EQ(TLIBServicePauseByReason("svc", "A"), 0);
    ASSERT_EQ(TLIBServiceResume("svc"), 0);
    EXPECT_EQ(Status("svc"), 1);
    // A service can thus be running while it still lists a reason, so neither can be worked out
    // from the other.
    EXPECT_EQ(Reasons("svc"), Lines{"A"});
}

TEST_F(ControlTest, ReasonsHandWrittenTwiceAreAllRemoved) {
    WriteService("svc", 8, "[pause_reason]\nA\nA\n");
    // Removing only the first match would leave one "A" behind and the status at 8.
    ASSERT_EQ(TLIBServiceResumeByReason("svc", "A"), 0);
    EXPECT_EQ(Reasons("svc"), Lines{});
    EXPECT_EQ(Status("svc"), 1);
}

TEST_F(ControlTest, RunKeysAndOverridesAreStored) {
    WriteService("svc", 1);
    ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 3), 0);
    EXPECT_EQ(RunKey("svc"), 3);
    ASSERT_EQ(ServiceSetOverride("svc", 1), 0);
    EXPECT_THAT(root().ReadService("svc"), testing::HasSubstr("override = yes\n"));
    ASSERT_EQ(ServiceSetOverride("svc", 0), 0);
    EXPECT_THAT(root().ReadService("svc"), testing::HasSubstr("override = no\n"));
    EXPECT_EQ(Status("svc"), 1);  // recording changes nothing else
    EXPECT_FALSE(root().Exists("run.log"));
}

TEST_F(ControlTest, TheReasonIsRefusedWhenNull) {
    WriteService("svc", 1);
    EXPECT_EQ(TLIBServicePauseByReason("svc", nullptr), -1);
    EXPECT_EQ(TLIBServiceResumeByReason("svc", nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(Status("svc"), 1);
}

TEST_F(ControlTest, TheJournalHasOneLinePerActionInOrder) {
    WriteService("svc", 1);
    ASSERT_EQ(TLIBServicePauseByReason("svc", "A"), 0);
    ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 3), 0);
    ASSERT_EQ(ServiceSetOverride("svc", 1), 0);
    ListOwner reasons(MakeList({"A", "B"}));
    // Writing the list swaps the reasons but leaves the status at 8, so the resume after it still
    // has a hook to run.
    ASSERT_EQ(TLIBServicecfgInfoSet("svc", TLIB_SERVICECFG_PAUSE_REASON, reasons.get()), 0);
    ASSERT_EQ(TLIBServiceResume("svc"), 0);
    ASSERT_EQ(TLIBServiceStop("svc", 1), 0);
    // A hook's line comes before the line of the action it belongs to. The plain resume has no
    // reason field, unlike the pause by reason.
    EXPECT_EQ(root().JournalEntries(),
              (std::vector<Lines>{{"hook", root().Path("hooks/pause"), "pause"},
                                  {"pause", "svc", "A"},
                                  {"runkey", "svc", "3"},
                                  {"override", "svc", "on"},
                                  {"list", "svc", "pause_reason"},
                                  {"hook", root().Path("hooks/resume"), "resume"},
                                  {"resume", "svc"},
                                  {"hook", root().Path("hooks/stop"), "stop"},
                                  {"stop", "svc"}}));
}

// Tabs separate the journal's fields and a newline ends its line, so each is written as "?". Only
// the journal's text changes: the script is still found and run under its real name.
TEST_F(ControlTest, JournalFieldsNeverBreakTheLine) {
    const std::string hook = root().Path("hooks/odd\tname\nhere");
    root().WriteRecordingScript("hooks/odd\tname\nhere", "odd");
    ASSERT_EQ(ServiceRunHookByAction(hook.c_str(), 2), 0);
    EXPECT_EQ(root().JournalEntries(),
              (std::vector<Lines>{{"hook", root().Path("hooks/odd?name?here"), "restart"}}));
}

// The journal is the file at journal.log when each line is written: one
// rotated, removed or replaced after a line is not written to again, and a
// link put in its place is not followed.
TEST_F(ControlTest, EachLineGoesToTheJournalThatIsThereNow) {
    namespace fs = std::filesystem;
    const struct {
        const char *how;
        std::function<void(StandinRoot &)> change;
        std::string leftAside;  // what is left of the first journal, where it went
    } kChanges[] = {
        {"rotated",
         [](StandinRoot &r) { fs::rename(r.Path("journal.log"), r.Path("journal.log.1")); },
         "journal.log.1"},
        {"removed", [](StandinRoot &r) { fs::remove(r.Path("journal.log")); }, ""},
        {"replaced",
         [](StandinRoot &r) {
             r.WriteFile("journal.new", "");
             fs::rename(r.Path("journal.new"), r.Path("journal.log"));
         },
         ""},
        {"replaced by a link",
         [](StandinRoot &r) {
             r.WriteFile("elsewhere", "kept\n");
             fs::rename(r.Path("journal.log"), r.Path("journal.log.1"));
             fs::create_symlink(r.Path("elsewhere"), r.Path("journal.log"));
         },
         "journal.log.1"},
    };
    WriteService("svc", 1);
    for (const auto &c : kChanges) {
        // The run key values only mark the lines: 4 goes to the first journal, 5 and 6 must go to
        // whatever stands at the path after the change. The second write after it checks that the
        // journal stays right beyond the first line.
        ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 4), 0);
        c.change(root());
        ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 5), 0);
        ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 6), 0);
        if (fs::is_symlink(root().Path("journal.log"))) {
            EXPECT_EQ(root().ReadFile("elsewhere"), "kept\n") << c.how;
            fs::remove(root().Path("journal.log"));
        } else {
            EXPECT_EQ(root().JournalEntries(),
                      (std::vector<Lines>{{"runkey", "svc", "5"}, {"runkey", "svc", "6"}}))
                << c.how;
            // Each case starts without a journal, or its exact comparison would also find the
            // lines of the case before.
            fs::remove(root().Path("journal.log"));
        }
        if (!c.leftAside.empty()) {
            EXPECT_THAT(root().ReadFile(c.leftAside), testing::EndsWith("\trunkey\tsvc\t4\n"))
                << c.how;
            fs::remove(root().Path(c.leftAside));
        }
    }
}

// Processes pausing and resuming reasons of their own on the same services:
// every service ends holding exactly the reasons still paused.
TEST_F(ControlTest, ConcurrentReasonChangesLoseNothing) {
    constexpr int kWorkers = 6;
    constexpr int kServices = 10;
    constexpr int kRounds = 5;
    for (int s = 0; s < kServices; ++s) {
        root().WriteService("s" + std::to_string(s), "[service]\nstatus = 1\n");
    }
    std::vector<pid_t> children;
    for (int worker = 0; worker < kWorkers; ++worker) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string reason = "r" + std::to_string(worker);
            int failures = 0;
            for (int round = 0; round < kRounds; ++round) {
                for (int s = 0; s < kServices; ++s) {
                    const std::string name = "s" + std::to_string(s);
                    failures += TLIBServicePauseByReason(name.c_str(), reason.c_str()) != 0;
                    // Odd workers end paused, even ones resume in every round.
                    if (worker % 2 == 0) {
                        failures += TLIBServiceResumeByReason(name.c_str(), reason.c_str()) != 0;
                    }
                }
            }
            // Leaves without returning into the test, so the child runs neither the fixture's
            // clean-up nor the rest of the checks. Its failures reach the parent only through this
            // exit status.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All workers must have ended before the files are read, as the expected reasons hold only
    // after the last round.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int s = 0; s < kServices; ++s) {
        const std::string name = "s" + std::to_string(s);
        Lines reasons = Reasons(name.c_str());
        // The order depends on which process reached the service first, so only the set is
        // compared: workers 1, 3 and 5 never resume, and their repeated pauses must not add a
        // reason twice.
        std::sort(reasons.begin(), reasons.end());
        EXPECT_EQ(reasons, (Lines{"r1", "r3", "r5"})) << name;
        EXPECT_EQ(Status(name.c_str()), 8) << name;
        const auto parsed = tesk::standin::ParseServiceFile(root().ReadService(name));
        EXPECT_TRUE(std::holds_alternative<tesk::standin::ServiceFile>(parsed)) << name;
    }
}

}  // namespace
