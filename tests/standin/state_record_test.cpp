// What the service file says after a write that fails or a caller that is
// killed around a hook: never running while the hook may have paused or
// stopped the service, and no hook run again for a change the file shows done.
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "private_mount.h"
#include "standin_root.h"

namespace {

using namespace std::chrono_literals;

int Status(const char *name) {
    int status = -1;
    EXPECT_EQ(TLIBServiceStatusGet(name, &status), 0);
    return status;
}

// How a write of the services folder is made to fail and mended: by a
// hook, while the stand-in holds the service's lock file open, and by the
// test before a call.
struct Breakage {
    const char *name;
    const char *inHook;  // shell commands, %s the folder
    const char *mendAfterHook;
    const char *before;
    const char *mendBefore;
};

// A read-only file system: a remount is refused while a file is open for
// writing, so the hook mounts one over the folder.
const Breakage kReadOnly{"ReadOnly", "mount -t tmpfs -o ro,size=4k tmpfs '%s'", "umount '%s'",
                         "mount -o remount,ro '%s'", "mount -o remount,rw '%s'"};
const Breakage kFull{"Full", "cat /dev/zero > '%s/filler' 2>/dev/null; true", "rm -f '%s/filler'",
                     "cat /dev/zero > '%s/filler' 2>/dev/null; true", "rm -f '%s/filler'"};

std::string Command(const char *format, const std::string &folder) {
    std::string command = format;
    for (std::size_t at = command.find("%s"); at != std::string::npos; at = command.find("%s")) {
        command.replace(at, 2, folder);
    }
    return command;
}

void PrintTo(const Breakage &b, std::ostream *out) { *out << b.name; }

class FailedWriteTest : public StandinTest, public testing::WithParamInterface<Breakage> {
protected:
    void SetUp() override {
        const std::string &failure = privatemount::SandboxError();
        if (!failure.empty()) {
            GTEST_SKIP() << failure;
        }
        services_ = root().Path("services");
        // A small memory file system of its own, which a hook can fill or
        // make read-only.
        ASSERT_EQ(
            mount("tmpfs", services_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755"),
            0);
        mounted_ = true;

        root().WriteScript("hooks/breaking", "echo \"hook $*\" >> '" + root().Path("run.log") +
                                                 "'\n" + Command(GetParam().inHook, services_) +
                                                 "\n");
    }
    void TearDown() override {
        if (mounted_) {
            umount2(services_.c_str(), MNT_DETACH);
        }
    }
    void Run(const char *command) {
        ASSERT_EQ(std::system(Command(command, services_).c_str()), 0) << command;
    }
    void WriteService(int status, const char *hookAction) {
        root().WriteService("svc", "[service]\nstatus = " + std::to_string(status) + "\n[hooks]\n" +
                                       hookAction + " = hooks/breaking\n");
    }

    std::string services_;
    bool mounted_ = false;
};

// The pause is recorded before its hook runs: when that write fails, no hook runs.
TEST_P(FailedWriteTest, APauseThatCannotBeRecordedRunsNoHook) {
    WriteService(1, "pause");
    Run(GetParam().before);
    EXPECT_EQ(TLIBServicePause("svc"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D03);
    EXPECT_EQ(root().RunLog(), Lines{});
    Run(GetParam().mendBefore);
    EXPECT_EQ(Status("svc"), 1);
}

// A hook that breaks the file system after the pause was recorded: the
// pause stands, and a retry finds it done.
TEST_P(FailedWriteTest, APauseRecordedBeforeItsHookStaysRecorded) {
    WriteService(1, "pause");
    EXPECT_EQ(TLIBServicePause("svc"), 0);
    Run(GetParam().mendAfterHook);
    EXPECT_EQ(Status("svc"), 8);
    EXPECT_EQ(TLIBServicePause("svc"), 0);
    EXPECT_EQ(root().RunLog(), Lines{"hook pause"});
}

// A pause hook that fails after breaking the file system: the pause cannot
// be undone, so it stays recorded (the safe side), and the call reports the
// hook's failure, not the write's.
TEST_P(FailedWriteTest, APauseWhoseHookFailsAndCannotBeUndoneStaysRecorded) {
    WriteService(1, "pause");
    root().WriteScript("hooks/breaking", Command(GetParam().inHook, services_) + "\nexit 1\n");
    EXPECT_EQ(TLIBServicePause("svc"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D05);
    Run(GetParam().mendAfterHook);
    EXPECT_EQ(Status("svc"), 8);
}

// A resume is recorded only once its hook succeeded: a write that fails
// then leaves the service recorded paused, and a retry runs the hook again.
TEST_P(FailedWriteTest, AResumeThatCannotBeRecordedStaysRecordedPaused) {
    WriteService(8, "resume");
    EXPECT_EQ(TLIBServiceResume("svc"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D03);
    Run(GetParam().mendAfterHook);
    EXPECT_EQ(Status("svc"), 8);
    root().WriteScript("hooks/breaking", "echo \"hook $*\" >> '" + root().Path("run.log") + "'\n");
    EXPECT_EQ(TLIBServiceResume("svc"), 0);
    EXPECT_EQ(Status("svc"), 1);
    EXPECT_EQ(root().RunLog(), (Lines{"hook resume", "hook resume"}));
}

INSTANTIATE_TEST_SUITE_P(Breakages, FailedWriteTest, testing::Values(kReadOnly, kFull),
                         [](const testing::TestParamInfo<Breakage> &param) {
                             return std::string(param.param.name);
                         });

struct KilledCase {
    const char *name;
    int status;
    int (*call)(const char *);
    int statusAfterKill;  // the safe side: paused or stopped while the hook may have run
    Lines hooksAfterRetry;
    int statusAfterRetry;
};

void PrintTo(const KilledCase &c, std::ostream *out) { *out << c.name; }

class KilledCallerTest : public StandinTest, public testing::WithParamInterface<KilledCase> {
protected:
    void SetUp() override {
        // Holds on until released, the first time only.
        const std::string wait = "if [ ! -e '" + root().Path("release") + "' ]; then touch '" +
                                 root().Path("started") + "'; while [ ! -e '" +
                                 root().Path("release") + "' ]; do sleep 0.02; done; fi\n";
        for (const char *action : {"pause", "resume", "stop"}) {
            root().WriteScript(std::string("hooks/") + action,
                               wait + "echo \"hook $*\" >> '" + root().Path("run.log") + "'\n");
        }
    }
    bool WaitFor(const char *file) {
        for (int tries = 0; tries < 1000 && !root().Exists(file); ++tries) {
            std::this_thread::sleep_for(10ms);
        }
        return root().Exists(file);
    }
};

// The caller dies while its hook runs; the hook finishes on its own. The
// file then says paused (or stopped), and only the change it does not show
// done is made again.
TEST_P(KilledCallerTest, TheFileNeverSaysRunningWhileTheHookMayHavePaused) {
    const KilledCase &c = GetParam();
    root().WriteService("svc", "[service]\nstatus = " + std::to_string(c.status) +
                                   "\n[hooks]\npause = hooks/pause\nresume = hooks/resume\n"
                                   "stop = hooks/stop\n");
    const pid_t caller = fork();
    if (caller == 0) {
        c.call("svc");
        _exit(0);
    }
    ASSERT_GT(caller, 0);
    ASSERT_TRUE(WaitFor("started"));
    ASSERT_EQ(kill(caller, SIGKILL), 0);
    ASSERT_EQ(waitpid(caller, nullptr, 0), caller);
    EXPECT_EQ(Status("svc"), c.statusAfterKill);

    root().WriteFile("release", "");
    EXPECT_EQ(c.call("svc"), 0);  // waits for the orphaned hook to end first
    EXPECT_EQ(root().RunLog(), c.hooksAfterRetry);
    EXPECT_EQ(Status("svc"), c.statusAfterRetry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KilledCallerTest,
    testing::Values(
        KilledCase{"Pause", 1, TLIBServicePause, 8, {"hook pause"}, 8},
        KilledCase{
            "Stop", 8, [](const char *n) { return TLIBServiceStop(n, 0); }, 2, {"hook stop"}, 2},
        KilledCase{"Resume", 8, TLIBServiceResume, 8, {"hook resume", "hook resume"}, 1}),
    [](const testing::TestParamInfo<KilledCase> &param) { return std::string(param.param.name); });

}  // namespace
