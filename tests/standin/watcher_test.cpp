// What the program watcher guarantees beyond an exit status: a program gets
// no descriptor of the caller above 2 and writes nothing into the caller's
// standard output; a hook counts with everything it starts, setsid children
// included; its locks stay held until all of it is gone, even when the
// caller is killed or its process group gets a Ctrl-C; and a watcher that
// cannot be started fails the call with its own code.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "log_lines.h"
#include "standin_root.h"
#include "tesk_describe.h"

namespace {

using namespace std::chrono_literals;

bool AppearsWithin(const StandinRoot &root, const std::string &relative,
                   std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!root.Exists(relative) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    return root.Exists(relative);
}

bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    std::string state;
    return static_cast<bool>(stat >> field >> field >> state) && state != "Z";
}

// How the program is run: as a hook, an init job or through TLIBCExec.
struct RunCase {
    const char *name;
    int (*run)(const StandinRoot &root);
};

void PrintTo(const RunCase &c, std::ostream *out) { *out << c.name; }

int RunAsHook(const StandinRoot &root) {
    return ServiceRunHookByAction(root.Path("initjobs/program").c_str(), 5);
}

int RunAsInitJob(const StandinRoot &) {
    ListOwner jobs(MakeList({"program"}));
    return ServicecfgInitJobRestart(jobs.get(), 0);
}

int RunThroughExec(const StandinRoot &root) {
    return TLIBCExec(root.Path("initjobs/program").c_str(), nullptr, nullptr, nullptr, nullptr);
}

const RunCase kRunCases[] = {
    {"Hook", RunAsHook}, {"InitJob", RunAsInitJob}, {"Exec", RunThroughExec}};

class WatchedProgramTest : public StandinTest, public testing::WithParamInterface<RunCase> {};

TEST_P(WatchedProgramTest, GetsNoDescriptorOfTheCallerAboveStandardError) {
    const std::string leaked = root().Path("leaked");
    root().WriteFile("leaked", "");
    const int fd = open(leaked.c_str(), O_RDONLY);  // no close-on-exec, as a careless caller has
    ASSERT_GT(fd, 2);
    root().WriteScript("initjobs/program", "readlink /proc/$$/fd/" + std::to_string(fd) + " > '" +
                                               root().Path("seen") + "'\nexit 0\n");
    EXPECT_EQ(GetParam().run(root()), 0);
    close(fd);
    EXPECT_EQ(root().ReadFile("seen"), "") << "the caller's descriptor reached the program";
}

// The caller's standard output and error, each into a file for the length
// of the call.
class CapturedStreams {
public:
    explicit CapturedStreams(const StandinRoot &root)
        : savedOut_(dup(STDOUT_FILENO)), savedErr_(dup(STDERR_FILENO)) {
        fflush(stdout);
        RedirectTo(STDOUT_FILENO, root.Path("out"));
        RedirectTo(STDERR_FILENO, root.Path("err"));
    }
    ~CapturedStreams() {
        fflush(stdout);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
    }
    CapturedStreams(const CapturedStreams &) = delete;
    CapturedStreams &operator=(const CapturedStreams &) = delete;

private:
    static void RedirectTo(int stream, const std::string &path) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, stream);
        close(fd);
    }
    int savedOut_;
    int savedErr_;
};

TEST_P(WatchedProgramTest, WritesItsOutputToTheCallersStandardError) {
    root().WriteScript("initjobs/program", "echo 'said on stdout'\necho 'said on stderr' >&2\n");
    int result = -1;
    {
        const CapturedStreams captured(root());
        result = GetParam().run(root());
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(root().ReadFile("out"), "");
    EXPECT_EQ(root().ReadFile("err"), "said on stdout\nsaid on stderr\n");
}

INSTANTIATE_TEST_SUITE_P(Runs, WatchedProgramTest, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase> &param) {
                             return std::string(param.param.name);
                         });

void WriteHookTimeout(const StandinRoot &root, int seconds) {
    root.WriteFile("settings.conf", "[platform]\nhook-timeout = " + std::to_string(seconds) + "\n");
}

// Whether this process can be a subreaper: the user-mode emulator of a cross
// build cannot, so there the watcher sees only its own child.
bool SubreapersWork() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0) {
        return false;
    }
    int set = 0;
    const bool works = prctl(PR_GET_CHILD_SUBREAPER, &set, 0L, 0L, 0L) == 0 && set == 1;
    prctl(PR_SET_CHILD_SUBREAPER, 0L, 0L, 0L, 0L);
    return works;
}

class HookTreeTest : public StandinTest {};

class SetsidChildTest : public StandinTest {
protected:
    void SetUp() override {
        if (!SubreapersWork()) {
            GTEST_SKIP() << "no subreaper here (a user-mode emulator)";
        }
    }
};

TEST_F(SetsidChildTest, ASetsidChildOfAHookIsWaitedFor) {
    WriteHookTimeout(root(), 30);
    root().WriteScript("hooks/detach", "setsid sh -c 'sleep 1; touch \"" + root().Path("ended") +
                                           "\"' </dev/null >/dev/null 2>&1 &\nexit 0\n");
    EXPECT_EQ(ServiceRunHookByAction("hooks/detach", 2), 0);
    EXPECT_TRUE(root().Exists("ended")) << "the call returned while the hook's child ran";
}

TEST_F(SetsidChildTest, ASetsidChildLeftAtTheLimitIsKilledAndTheHookTimesOut) {
    WriteHookTimeout(root(), 1);
    root().WriteScript("hooks/detach",
                       "setsid sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > '" +
                           root().Path("child.pid") + "'\nexit 0\n");
    EXPECT_EQ(ServiceRunHookByAction("hooks/detach", 2), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    EXPECT_FALSE(Running(std::stoi(root().ReadFile("child.pid"))));
    EXPECT_THAT(root().JournalEntries(),
                testing::Contains(Lines{"hook-timed-out", root().Path("hooks/detach"), "restart"}));
}

TEST_F(HookTreeTest, TLIBCExecDoesNotWaitForWhatItsProgramLeavesRunning) {
    root().WriteScript("daemon", "setsid sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > '" +
                                     root().Path("child.pid") + "'\nexit 0\n");
    EXPECT_EQ(TLIBCExec(root().Path("daemon").c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    const pid_t daemon = std::stoi(root().ReadFile("child.pid"));
    EXPECT_TRUE(Running(daemon)) << "a program's daemon is its own, a start script's purpose";
    kill(daemon, SIGKILL);
}

// How the caller of a pause ends while the pause hook runs.
struct CallerEndCase {
    const char *name;
    int signal;
    bool wholeGroup;   // the terminal's Ctrl-C reaches the caller's process group
    int hookSeconds;   // how long the hook runs
    int limitSeconds;  // hook-timeout
    bool hookEnds;     // the hook ends by itself before the limit
};

void PrintTo(const CallerEndCase &c, std::ostream *out) { *out << c.name; }

class CallerEndTest : public StandinTest, public testing::WithParamInterface<CallerEndCase> {};

// The restart lock, taken here after the caller is gone, waits for the hook:
// no other pause or resume of the service can start while it runs.
TEST_P(CallerEndTest, TheHooksLocksOutliveTheCallerUntilTheHookIsGone) {
    const CallerEndCase &c = GetParam();
    WriteHookTimeout(root(), c.limitSeconds);
    root().WriteScript("hooks/pause", "echo $$ > '" + root().Path("hook.pid") + "'\ntouch '" +
                                          root().Path("started") + "'\nsleep " +
                                          std::to_string(c.hookSeconds) + "\ntouch '" +
                                          root().Path("ended") + "'\n");
    root().WriteService("svc", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        setpgid(0, 0);
        TLIBServicePause("svc");
        _exit(0);
    }
    ASSERT_TRUE(AppearsWithin(root(), "started", 30s));
    kill(c.wholeGroup ? -caller : caller, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the caller was to die by the signal";

    ASSERT_EQ(ServiceRestartLockCtl("svc", 1), 0);
    const bool endedAtTake = root().Exists("ended");
    const bool runningAtTake = Running(std::stoi(root().ReadFile("hook.pid")));
    ServiceRestartLockCtl("svc", -1);
    EXPECT_FALSE(runningAtTake) << "the lock was free while the hook ran";
    EXPECT_EQ(endedAtTake, c.hookEnds);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CallerEndTest,
    testing::Values(CallerEndCase{"KilledCallerHookEndsItself", SIGKILL, false, 1, 30, true},
                    CallerEndCase{"CtrlCHookKilledAtTheLimit", SIGINT, true, 30, 1, false},
                    CallerEndCase{"CtrlCHookEndsItself", SIGINT, true, 1, 30, true}),
    [](const testing::TestParamInfo<CallerEndCase> &param) {
        return std::string(param.param.name);
    });

// Restart locks a caller takes and gives back before it runs a hook; the
// ones it still holds are the hook's to keep once the caller is gone, the
// ones it gave back are free.
struct HeldAtHookCase {
    const char *name;
    std::vector<std::string> taken;
    std::vector<std::string> givenBack;
};

void PrintTo(const HeldAtHookCase &c, std::ostream *out) { *out << c.name; }

class HeldAtHookTest : public StandinTest, public testing::WithParamInterface<HeldAtHookCase> {};

TEST_P(HeldAtHookTest, TheHookKeepsTheLocksItsKilledCallerStillHeld) {
    const HeldAtHookCase &c = GetParam();
    WriteHookTimeout(root(), 60);
    root().WriteScript("hooks/restart", "echo $$ > '" + root().Path("hook.pid") + "'\ntouch '" +
                                            root().Path("started") + "'\nexec sleep 60\n");
    for (const std::string &service : c.taken) {
        root().WriteService(service, "");
    }
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        for (const std::string &service : c.taken) {
            ServiceRestartLockCtl(service.c_str(), 1);
        }
        for (const std::string &service : c.givenBack) {
            ServiceRestartLockCtl(service.c_str(), -1);
        }
        ServiceRunHookByAction(root().Path("hooks/restart").c_str(), 2);
        _exit(0);
    }
    ASSERT_TRUE(AppearsWithin(root(), "started", 30s));
    kill(caller, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(caller, &status, 0), caller);
    for (const std::string &service : c.taken) {
        const bool givenBack =
            std::find(c.givenBack.begin(), c.givenBack.end(), service) != c.givenBack.end();
        EXPECT_EQ(root().RestartLockHeld(service), !givenBack) << service;
    }
    kill(std::stoi(root().ReadFile("hook.pid")), SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, HeldAtHookTest,
    testing::Values(HeldAtHookCase{"OneTaken", {"a"}, {}},
                    HeldAtHookCase{"FirstOfTwoGivenBack", {"a", "b"}, {"a"}},
                    HeldAtHookCase{"LastTwoOfThreeGivenBack", {"a", "b", "c"}, {"c", "b"}},
                    HeldAtHookCase{"AllGivenBack", {"a", "b"}, {"b", "a"}}),
    [](const testing::TestParamInfo<HeldAtHookCase> &param) {
        return std::string(param.param.name);
    });

// The emulator variable set for the length of a test, put back after it.
class EmulatorSetting {
public:
    explicit EmulatorSetting(const char *value) {
        if (const char *saved = std::getenv(kName)) {
            saved_ = saved;
        }
        setenv(kName, value, 1);
    }
    ~EmulatorSetting() {
        if (saved_) {
            setenv(kName, saved_->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    EmulatorSetting(const EmulatorSetting &) = delete;
    EmulatorSetting &operator=(const EmulatorSetting &) = delete;

private:
    static constexpr const char *kName = "TESK_STANDIN_EMULATOR";
    std::optional<std::string> saved_;
};

TEST_F(HookTreeTest, AWatcherThatCannotBeStartedFailsTheCallWithItsOwnCodeAndALine) {
    root().WriteRecordingScript("hooks/pause", "hook");
    teskdouble::ClearCapturedLog();
    int result = 0;
    {
        const EmulatorSetting missing("/nonexistent/emulator -L /x");
        result = ServiceRunHookByAction("hooks/pause", 5);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D10);
    EXPECT_EQ(root().RunLog(), Lines{});
    // Why it failed is the system's word: a user-mode emulator reports a
    // failed exec of its child differently.
    const std::vector<teskdouble::LogLine> log =
        testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].Level(), LOG_ERR);
    EXPECT_THAT(
        log[0].text,
        testing::AllOf(testing::StartsWith(
                           std::string("spawn.cpp:N Cannot start the program watcher ") +
                           TESK_WATCHER_PATH + " through the emulator /nonexistent/emulator: "),
                       testing::EndsWith("; no hook, init job or program can run until the "
                                         "stand-in is installed whole (tesk-watcher belongs "
                                         "in teskcore/ beside libteskcore.so.6).")));
    char name[256] = {};
    EXPECT_GT(TeskStandinDescribe(TESK_DESCRIBE_ERROR, 0x0D10, nullptr, name, sizeof name), 0);
    EXPECT_THAT(name, testing::HasSubstr("tesk-watcher could not be started"));
}

}  // namespace
