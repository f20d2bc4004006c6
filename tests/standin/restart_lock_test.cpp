// Restart locks: real advisory locks that another process (or thread) waits
// for, several held at once, and misuse that fails instead of crashing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "standin_root.h"

namespace {

class RestartLockTest : public StandinTest {
protected:
    void SetUp() override {
        root().WriteService("a", "");
        root().WriteService("b", "");
    }
};

// A child process that takes the service's lock, reports it with one byte
// on the pipe, gives it back and ends.
pid_t ChildTakingLock(const char *name, int reportFd) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool taken = ServiceRestartLockCtl(name, 1) == 0;
        const char byte = taken ? '1' : '0';
        [[maybe_unused]] const ssize_t written = write(reportFd, &byte, 1);
        _exit(taken && ServiceRestartLockCtl(name, -1) == 0 ? 0 : 1);
    }
    return pid;
}

TEST_F(RestartLockTest, AnotherProcessWaitsUntilTheLockIsGivenBack) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = ChildTakingLock("a", report[1]);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(Arrives(report[0], 300)) << "the child took a lock that is held";

    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    ASSERT_TRUE(Arrives(report[0], 10000));
    char byte = 0;
    ASSERT_EQ(read(report[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
    close(report[1]);
}

TEST_F(RestartLockTest, TheLockOfAnotherServiceDoesNotWait) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = ChildTakingLock("b", report[1]);
    EXPECT_TRUE(Arrives(report[0], 10000));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
    close(report[0]);
    close(report[1]);
}

TEST_F(RestartLockTest, AnotherThreadWaitsToo) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    std::atomic<bool> taken{false};
    std::thread other([&taken]() {
        taken = ServiceRestartLockCtl("a", 1) == 0;
        ServiceRestartLockCtl("a", -1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(taken);
    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    other.join();
    EXPECT_TRUE(taken);
}

TEST_F(RestartLockTest, SeveralLocksAreHeldAndGivenBackInTheOrderTaken) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    ASSERT_EQ(ServiceRestartLockCtl("b", 1), 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
    EXPECT_EQ(ServiceRestartLockCtl("b", -1), 0);
    EXPECT_EQ(root().JournalEntries(),
              (std::vector<Lines>{{"lock", "a"}, {"lock", "b"}, {"unlock", "a"}, {"unlock", "b"}}));
    EXPECT_EQ(root().List("locks"), (Lines{".restart.lock"})) << "one lock file for all services";
}

// A pause, resume or stop of a service waits while its restart lock is held
// (as the library holds it around a restart), so it never lands in the
// middle of the restart.
TEST_F(RestartLockTest, AControlActionWaitsForARestartInProgress) {
    root().WriteRecordingScript("hooks/pause", "hook");
    root().WriteService("a", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const char byte = TLIBServicePause("a") == 0 ? '1' : '0';
        [[maybe_unused]] const ssize_t written = write(report[1], &byte, 1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    EXPECT_FALSE(Arrives(report[0], 300)) << "the pause went through a restart in progress";
    EXPECT_EQ(root().RunLog(), Lines{});

    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    ASSERT_TRUE(Arrives(report[0], 10000));
    char byte = 0;
    ASSERT_EQ(read(report[0], &byte, 1), 1);
    EXPECT_EQ(byte, '1');
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(root().RunLog(), Lines{"hook pause"});
    close(report[0]);
    close(report[1]);
}

// The thread that restarts a service may control it meanwhile: it already
// holds the lock, which it still holds afterwards.
TEST_F(RestartLockTest, TheThreadHoldingTheLockControlsTheServiceItself) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    EXPECT_EQ(TLIBServicePause("a"), 0);
    EXPECT_EQ(TLIBServiceResumeByReason("a", "none held"), 0);
    EXPECT_EQ(TLIBServicePauseByReason("a", "why"), 0);
    EXPECT_EQ(TLIBServiceResume("a"), 0);
    EXPECT_EQ(TLIBServiceStop("a", 0), 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", 1), -1) << "no longer held by this thread";
    EXPECT_EQ(TLIBCErrGet(), 0x0D08);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("a", &status), 0);
    EXPECT_EQ(status, 2);
}

// A take whose lock file cannot be made leaves nothing behind: the same
// thread and another one take and give back the lock once it can be made.
// (A file where the folder belongs is refused as not a folder.)
TEST_F(RestartLockTest, AFailedTakeLeavesNothingBehind) {
    root().WriteFile("locks", "a file where the folder belongs\n");
    EXPECT_EQ(ServiceRestartLockCtl("a", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D0A);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), -1) << "a failed take holds nothing";
    EXPECT_EQ(TLIBCErrGet(), 0x0D08);

    ASSERT_EQ(unlink(root().Path("locks").c_str()), 0);
    auto takeAndGiveBack = std::make_shared<std::promise<bool>>();
    std::future<bool> other = takeAndGiveBack->get_future();
    std::thread([takeAndGiveBack]() {
        takeAndGiveBack->set_value(ServiceRestartLockCtl("a", 1) == 0 &&
                                   ServiceRestartLockCtl("a", -1) == 0);
    }).detach();  // left behind when it hangs, so that the test fails instead
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "another thread waits for a lock nobody holds";
    EXPECT_TRUE(other.get());
    EXPECT_EQ(ServiceRestartLockCtl("a", 1), 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
}

// A thread that does not hold a lock cannot end another's hold by giving it
// back (a caller gives back after a take that failed): the call fails, the
// lock stays taken and the holder gives it back itself.
TEST_F(RestartLockTest, AGiveBackByAThreadThatDoesNotHoldTheLockChangesNothing) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    CallOutcome other{};
    std::thread([&other]() { other = {ServiceRestartLockCtl("a", -1), TLIBCErrGet()}; }).join();
    EXPECT_EQ(other, (CallOutcome{-1, 0x0D08}));

    EXPECT_TRUE(root().RestartLockHeld("a")) << "the lock was given up";
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"lock", "a"}, {"unlock", "a"}}));
}

// A root that processes of an older stand-in used holds a lock file per
// service in locks/; those files, whatever they are now, play no part and
// stay as they are.
TEST_F(RestartLockTest, LockFilesOfAnOlderRootAreHarmless) {
    root().WriteService("c", "");
    std::filesystem::create_directory(root().Path("locks"));
    root().WriteFile("locks/a", "");
    ASSERT_EQ(mkfifo(root().Path("locks/b").c_str(), 0644), 0);
    std::filesystem::create_symlink(root().Path("nowhere"), root().Path("locks/c"));

    for (const char *name : {"a", "b", "c"}) {
        EXPECT_EQ(ServiceRestartLockCtl(name, 1), 0) << name;
        EXPECT_TRUE(root().RestartLockHeld(name)) << name;
        EXPECT_EQ(ServiceRestartLockCtl(name, -1), 0) << name;
    }
    EXPECT_EQ(root().List("locks"), (Lines{".restart.lock", "a", "b", "c"}));
    EXPECT_FALSE(std::filesystem::exists(root().Path("nowhere")));
}

// A thread keeps its lock file open between takes, but each take locks the
// file that is at locks/.restart.lock now: one removed (or replaced, or
// mounted over) meanwhile is no lock that other processes see.
TEST_F(RestartLockTest, ATakeLocksTheLockFileThereNow) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    ASSERT_EQ(unlink(root().Path("locks/.restart.lock").c_str()), 0);

    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    EXPECT_TRUE(root().RestartLockHeld("a")) << "the lock was taken in a file nobody sees";
    EXPECT_FALSE(root().RestartLockHeld("b"));
    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    EXPECT_FALSE(root().RestartLockHeld("a"));
}

// A child forked by a thread that keeps its lock file open takes its locks
// through a description of its own: the parent's next take waits for the
// child's hold (a shared description would let both hold the lock).
TEST_F(RestartLockTest, AForkedChildTakesItsLocksApartFromItsParent) {
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const bool taken = ServiceRestartLockCtl("a", 1) == 0;
        [[maybe_unused]] const ssize_t held = write(report[1], taken ? "1" : "0", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        [[maybe_unused]] const ssize_t giving = write(report[1], "2", 1);
        _exit(taken && ServiceRestartLockCtl("a", -1) == 0 ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_TRUE(Arrives(report[0], 10000));
    ASSERT_EQ(read(report[0], &byte, 1), 1);
    ASSERT_EQ(byte, '1');

    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    EXPECT_TRUE(Arrives(report[0], 0)) << "the parent took the lock while the child held it";
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(report[0]);
    close(report[1]);
}

TEST_F(RestartLockTest, MisuseFails) {
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), -1);  // never taken
    EXPECT_EQ(TLIBCErrGet(), 0x0D08);
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", 1), -1);  // would wait for itself
    EXPECT_EQ(TLIBCErrGet(), 0x0D08);
    ASSERT_EQ(ServiceRestartLockCtl("a", -1), 0);
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), -1);  // given back twice
    EXPECT_EQ(TLIBCErrGet(), 0x0D08);

    for (const int op : {0, 2, -2}) {
        EXPECT_EQ(ServiceRestartLockCtl("a", op), -1) << op;
        EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(ServiceRestartLockCtl("ghost", 1), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D02);
    EXPECT_FALSE(root().Exists("locks/ghost"));
}

}  // namespace
