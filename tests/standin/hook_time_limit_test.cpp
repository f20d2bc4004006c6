// The time limit of hooks and init jobs (settings.conf, [platform]
// hook-timeout): a program that runs past it is killed with its process
// group and reported as failed, the locks held for it are given back, and
// the writers waiting for them go on.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "standin_root.h"

namespace {

using namespace std::chrono_literals;

// Runs `body` in a thread of its own; its result, or nullopt when it has
// not ended within the time (the thread is then left behind).
std::optional<int> WithinTime(std::chrono::seconds limit, std::function<int()> body) {
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> ended = result->get_future();
    std::thread([result, body = std::move(body)]() { result->set_value(body()); }).detach();
    if (ended.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return ended.get();
}

// True once the process is gone (or a zombie nobody reaps), within 10 s.
bool Ends(pid_t pid) {
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        std::string state;
        if (!(stat >> field >> field >> state) || state == "Z") {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class HookTimeLimitTest : public StandinTest {
protected:
    void SetUp() override {
        root().WriteFile("settings.conf", "[platform]\nhook-timeout = 1\n");
        // Starts a child, notes its pid and waits for it for ever.
        root().WriteScript("hooks/hang", "sleep 600 &\necho $! > '" + root().Path("child.pid") +
                                             "'\ntouch '" + root().Path("started") + "'\nwait\n");
        root().WriteService("svc", "[service]\nstatus = 1\n[hooks]\npause = hooks/hang\n");
    }

    bool WaitForStart() {
        for (int tries = 0; tries < 1000 && !root().Exists("started"); ++tries) {
            std::this_thread::sleep_for(10ms);
        }
        return root().Exists("started");
    }
};

TEST_F(HookTimeLimitTest, AHangingHookIsKilledAndTheWaitingWritersGoOn) {
    std::future<int> pause = std::async(std::launch::async, []() {
        const int result = TLIBServicePause("svc");
        return result == -1 ? TLIBCErrGet() : 0;
    });
    ASSERT_TRUE(WaitForStart());
    // Both wait for the pause: one for the write lock, one for the restart lock too.
    const std::optional<int> runKeySet =
        WithinTime(30s, []() { return TLIBServicecfgRunKeySet("svc", 0); });
    const std::optional<int> resumed = WithinTime(30s, []() { return TLIBServiceResume("svc"); });

    EXPECT_EQ(pause.get(), 0x0D05) << "the timed-out pause fails as a program that failed";
    EXPECT_EQ(runKeySet, 0);
    EXPECT_EQ(resumed, 0);
    EXPECT_TRUE(Ends(std::stoi(root().ReadFile("child.pid")))) << "the hook's child lives on";
    EXPECT_THAT(root().JournalEntries(),
                testing::Contains(Lines{"hook-timed-out", root().Path("hooks/hang"), "pause"}));
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("svc", &status), 0);
    EXPECT_EQ(status, 1) << "a pause whose hook failed is not recorded";
    EXPECT_EQ(WithinTime(30s,
                         []() {
                             return ServiceRestartLockCtl("svc", 1) == 0 &&
                                            ServiceRestartLockCtl("svc", -1) == 0
                                        ? 0
                                        : -1;
                         }),
              0)
        << "the restart lock was not given back";
}

TEST_F(HookTimeLimitTest, HooksRunThroughTheLibraryAndInitJobsHaveTheLimitToo) {
    root().WriteScript("initjobs/hang", "sleep 600\n");
    ListOwner jobs(MakeList({"hang"}));
    EXPECT_EQ(WithinTime(30s, [&jobs]() { return ServicecfgInitJobRestart(jobs.get(), 0); }), -1);
    EXPECT_EQ(WithinTime(30s, []() { return ServiceRunHookByAction("hooks/hang", 5); }), -1);
    EXPECT_THAT(
        root().JournalEntries(),
        testing::IsSupersetOf({Lines{"initjob-restart-timed-out", "hang"},
                               Lines{"hook-timed-out", root().Path("hooks/hang"), "pause"}}));
}

// The longest limit is a day: a limit of exactly that runs the hook.
using HookTimeLimitValueTest = StandinTest;

TEST_F(HookTimeLimitValueTest, TheLongestLimitRunsTheHook) {
    root().WriteFile("settings.conf", "[platform]\nhook-timeout = 86400\n");
    root().WriteRecordingScript("hooks/pause", "hook");
    root().WriteService("svc", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");
    EXPECT_EQ(TLIBServicePause("svc"), 0);
    EXPECT_EQ(root().RunLog().size(), 1U);
}

class HookTimeLimitSettingTest : public StandinTest,
                                 public testing::WithParamInterface<const char *> {};

// A limit that cannot be read runs no hook: the call fails and says why.
TEST_P(HookTimeLimitSettingTest, AnUnreadableLimitRunsNoHook) {
    root().WriteFile("settings.conf", std::string("[platform]\n") + GetParam());
    root().WriteRecordingScript("hooks/pause", "hook");
    root().WriteService("svc", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");
    EXPECT_EQ(TLIBServicePause("svc"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
    EXPECT_EQ(root().RunLog(), Lines{});
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("svc", &status), 0);
    EXPECT_EQ(status, 1);
    ListOwner noJobs(MakeList({}));
    EXPECT_EQ(ServicecfgInitJobRestart(noJobs.get(), 0), 0) << "nothing to run, nothing to limit";
}

INSTANTIATE_TEST_SUITE_P(Values, HookTimeLimitSettingTest,
                         testing::Values("hook-timeout = soon\n", "hook-timeout = -1\n",
                                         "hook-timeout = 1.5\n", "hook-timeout = 86401\n",
                                         "hook-timeout = 1\nhook-timeout = 2\n",
                                         "hook-timeout = 10000000000000000000000\n"));

}  // namespace
