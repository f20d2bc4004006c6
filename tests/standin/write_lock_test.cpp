// Write locks: bytes of the services folder's one lock file, which a thread
// keeps open between writes. Each write still locks the file at that name
// now, and a forked child locks apart from its parent.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "dot_files.h"
#include "standin_root.h"

namespace {

using namespace std::chrono_literals;

class WriteLockTest : public StandinTest {
protected:
    void SetUp() override {
        root().WriteScript("hooks/pause", "exit 0\n");
        root().WriteService("a", "[service]\nstatus = 1\n[hooks]\npause = hooks/pause\n");
        // A read holds the services folder, so that this thread keeps its
        // lock file open after the write.
        int status = 0;
        ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
        ASSERT_EQ(TLIBServicecfgRunKeySet("a", 3), 0);
        ASSERT_TRUE(root().Exists(std::string("services/") + tesk::standin::kWriteLockFile));
    }

    // Once the child holds the write lock of "a" (it made the file
    // "started"), writes the run key here: the write must wait until the
    // child gave the lock back, which it does right after making "ended".
    void ExpectTheWriteWaitsForTheChild(pid_t child) {
        ASSERT_GT(child, 0);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!root().Exists("started") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(root().Exists("started"));
        EXPECT_EQ(TLIBServicecfgRunKeySet("a", 4), 0);
        EXPECT_TRUE(root().Exists("ended")) << "the write did not wait for the child's lock";
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // What the child does while it holds the lock.
    std::string HoldingCommands() {
        return "touch '" + root().Path("started") + "'\nsleep 0.5\ntouch '" + root().Path("ended") +
               "'\n";
    }
};

// Another process locks the byte of "a" in a lock file made anew after this
// thread's one was removed: this thread's next write waits for it.
TEST_F(WriteLockTest, AWriteLocksTheLockFileThereNow) {
    const std::string lock = root().Path(std::string("services/") + tesk::standin::kWriteLockFile);
    ASSERT_EQ(unlink(lock.c_str()), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t>(tesk::standin::LockByte("a"));
        range.l_len = 1;
        const bool held = fd >= 0 && fcntl(fd, F_OFD_SETLKW, &range) == 0;
        _exit(held && std::system(HoldingCommands().c_str()) == 0 ? 0 : 1);
    }
    ExpectTheWriteWaitsForTheChild(child);
}

// A child forked by a thread that keeps its lock file open writes under a
// lock of its own: here a pause whose hook runs under the write lock.
TEST_F(WriteLockTest, AForkedChildWritesUnderLocksApartFromItsParent) {
    const pid_t child = fork();
    if (child == 0) {
        root().WriteScript("hooks/pause", HoldingCommands());
        _exit(TLIBServicePause("a") == 0 ? 0 : 1);
    }
    ExpectTheWriteWaitsForTheChild(child);
}

}  // namespace
