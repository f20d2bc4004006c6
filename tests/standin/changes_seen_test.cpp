// Reads see every change completed before them, however and wherever it was
// made: through another name of the file outside services/, while another
// thread or process reads the same folder, or lost among many others.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "standin_root.h"
#include "tesk_describe.h"

namespace {

int Status(const std::string &name) {
    int value = -1;
    return TLIBServiceStatusGet(name.c_str(), &value) == 0 ? value : -1;
}

// Writes the text over the file at `path` in place: the same inode, so that
// every other name of it shows the change.
void WriteInPlace(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::in | std::ios::out | std::ios::trunc);
    out << text;
}

class ChangesSeenTest : public StandinTest {
protected:
    // A service that reads as status 1, its times set back and settled, so
    // that the cache trusts it; read twice, so that this thread answers it
    // from the version it keeps.
    void CachedService(const std::string &name) {
        root().WriteService(name, "[service]\nstatus = 1\n");
        Age(name);
        ASSERT_EQ(Status(name), 1);
        ASSERT_EQ(Status(name), 1);
    }

    void Age(const std::string &name) {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root().Path("services/" + name).c_str(), old, 0), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the change time settles
    }

    std::string Outside(const std::string &name) { return root().Path("outside-" + name); }
};

// A change written through another hard link of the file is made where no
// watch on services/ looks; it must be seen all the same, whether the link
// was there when the file was first read or made after it was cached.
TEST_F(ChangesSeenTest, AChangeThroughAnotherLinkOfTheFileIsSeen) {
    const struct {
        const char *when;
        bool linkedBeforeRead;
    } kLinks[] = {
        {"linked before the first read", true},
        {"linked after it was cached", false},
    };
    for (const auto &link : kLinks) {
        const std::string name = link.linkedBeforeRead ? "before" : "after";
        const std::string file = root().Path("services/" + name);
        if (link.linkedBeforeRead) {
            root().WriteService(name, "[service]\nstatus = 1\n");
            ASSERT_EQ(::link(file.c_str(), Outside(name).c_str()), 0);
        }
        CachedService(name);
        if (!link.linkedBeforeRead) {
            ASSERT_EQ(::link(file.c_str(), Outside(name).c_str()), 0);
        }
        WriteInPlace(Outside(name), "[service]\nstatus = 2\n");
        EXPECT_EQ(Status(name), 2) << link.when << ", read on this thread";
        int onAnotherThread = -1;
        std::thread([&]() { onAnotherThread = Status(name); }).join();
        EXPECT_EQ(onAnotherThread, 2) << link.when << ", read on another thread";
    }
}

// A reader that keeps its last answer while another thread reads the
// folder: whichever thread notices a change first, the other must not go on
// answering the old version.
TEST_F(ChangesSeenTest, AChangeNoticedByAnotherThreadIsSeenByEveryThread) {
    const struct {
        const char *how;
        std::function<void(const StandinRoot &)> change;
    } kChanges[] = {
        {"in place, the same size",
         [](const StandinRoot &r) {
             WriteInPlace(r.Path("services/a"), "[service]\nstatus = 2\n");
         }},
        {"by rename",
         [](const StandinRoot &r) {
             r.WriteFile("services/.a.new", "[service]\nstatus = 2\n");
             std::filesystem::rename(r.Path("services/.a.new"), r.Path("services/a"));
         }},
    };
    root().WriteService("other", "[service]\nstatus = 1\n");
    for (const auto &change : kChanges) {
        root().WriteService("a", "[service]\nstatus = 1\n");
        // One reader thread that keeps its last answer between the steps.
        std::mutex mutex;
        std::condition_variable turn;
        int step = 0;
        int seen = -1;
        std::thread reader([&]() {
            for (int mine : {1, 3}) {
                std::unique_lock<std::mutex> lock(mutex);
                turn.wait(lock, [&]() { return step == mine; });
                if (mine == 1) {
                    Status("other");  // the reader holds the folder before it reads "a"
                }
                seen = Status("a");
                ++step;
                turn.notify_all();
            }
        });
        const auto advanceTo = [&](int next) {
            std::unique_lock<std::mutex> lock(mutex);
            ++step;
            turn.notify_all();
            turn.wait(lock, [&]() { return step == next; });
        };
        advanceTo(2);  // the reader answered status 1 and keeps it
        ASSERT_EQ(seen, 1);
        change.change(root());
        ASSERT_EQ(Status("other"), 1);  // this thread reads the folder first
        ASSERT_EQ(Status("a"), 2);
        advanceTo(4);
        reader.join();
        EXPECT_EQ(seen, 2) << "changed " << change.how;
    }
}

// A forked child reads the folder the parent reads: what the child notices
// must still be noticed by the parent, and the child must see what the
// parent changes after the fork.
TEST_F(ChangesSeenTest, AForkedChildAndItsParentEachSeeEveryChange) {
    CachedService("a");
    WriteInPlace(root().Path("services/a"), "[service]\nstatus = 2\n");
    int childRead[2];
    int parentWrote[2];
    ASSERT_EQ(pipe(childRead), 0);
    ASSERT_EQ(pipe(parentWrote), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool sawTwo = Status("a") == 2;
        char byte = 0;
        const bool synced = write(childRead[1], "r", 1) == 1 && read(parentWrote[0], &byte, 1) == 1;
        _exit(sawTwo && synced && Status("a") == 3 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(childRead[0], &byte, 1), 1);
    EXPECT_EQ(Status("a"), 2) << "the parent missed a change its child read";
    WriteInPlace(root().Path("services/a"), "[service]\nstatus = 3\n");
    ASSERT_EQ(write(parentWrote[1], "w", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child missed a change";
    for (const int fd : {childRead[0], childRead[1], parentWrote[0], parentWrote[1]}) {
        close(fd);
    }
}

// Far more changes of other files than a kernel queues notices of, then a
// change of the cached file: it must be seen though its own notice was
// dropped.
TEST_F(ChangesSeenTest, AChangeAmongTooManyOthersToQueueIsSeen) {
    CachedService("a");
    root().WriteService("b", "");
    root().WriteService("c", "");
    int queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    for (int i = 0; i <= queued; ++i) {
        // Alternate names: a notice repeating the one before it is merged.
        const std::string other = root().Path(i % 2 == 0 ? "services/b" : "services/c");
        ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), nullptr, 0), 0);
    }
    WriteInPlace(root().Path("services/a"), "[service]\nstatus = 2\n");
    EXPECT_EQ(Status("a"), 2);
}

// The environment's entries as they are, put back whole at the end of the
// test, so that a case that clears it leaves the next case what it had.
class KeptEnvironment {
public:
    KeptEnvironment() {
        for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            entries_.emplace_back(*entry);
        }
    }
    KeptEnvironment(const KeptEnvironment &) = delete;
    KeptEnvironment &operator=(const KeptEnvironment &) = delete;
    ~KeptEnvironment() {
        clearenv();
        for (const std::string &entry : entries_) {
            const std::size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
    }

private:
    std::vector<std::string> entries_;
};

std::string RootNow() {
    char root[4096] = {};
    return TeskStandinDescribe(TESK_DESCRIBE_ROOT, 0, "", root, sizeof root) > 0 ? root : "";
}

// Each thread holds the services folder of the root it read last: whichever
// way the root variable changes between two calls, the second must read the
// root it names now, not through the folder held.
TEST_F(ChangesSeenTest, EveryChangeOfTheRootVariableIsSeenAtTheNextCall) {
    const KeptEnvironment kept;
    const StandinRoot other;
    other.WriteService("a", "[service]\nstatus = 2\n");
    root().WriteService("a", "[service]\nstatus = 1\n");
    const std::string first = root().Path("");
    const std::string second = other.Path("");
    // A root whose path begins with the first one's text.
    const std::string inside = first + "inside/";
    std::filesystem::create_directories(inside + "services");
    std::ofstream(inside + "services/a") << "[service]\nstatus = 8\n";
    // A buffer of the caller's own in the environment, edited in place.
    std::string entry = "TESK_ROOT=" + first;
    const struct {
        const char *how;
        std::function<void()> setFirst;
        std::function<void()> change;
        std::string rootAfter;
        int statusAfter = 0;  // of "a" in the root after, where it holds one
    } kChanges[] = {
        {"set to another root", [&]() { setenv("TESK_ROOT", first.c_str(), 1); },
         [&]() { setenv("TESK_ROOT", second.c_str(), 1); }, second, 2},
        {"set to a root whose path begins with this one's",
         [&]() { setenv("TESK_ROOT", first.c_str(), 1); },
         [&]() { setenv("TESK_ROOT", inside.c_str(), 1); }, inside, 8},
        {"its entry edited in place",
         [&]() {
             entry = "TESK_ROOT=" + first;
             entry.reserve(entry.size() + second.size());
             putenv(entry.data());
         },
         [&]() { entry.replace(entry.find('=') + 1, std::string::npos, second); }, second, 2},
        {"unset, the entries after it moved up",
         [&]() {
             setenv("TESK_ROOT", first.c_str(), 1);
             setenv("TESK_AFTER_ROOT", "x", 1);
         },
         [&]() { unsetenv("TESK_ROOT"); }, "/var/lib/tesk"},
        {"set where it was unset",
         [&]() {
             unsetenv("TESK_ROOT");
             RootNow();
         },
         [&]() { setenv("TESK_ROOT", second.c_str(), 1); }, second, 2},
        {"the environment cleared and made anew without it",
         [&]() { setenv("TESK_ROOT", first.c_str(), 1); },
         [&]() {
             clearenv();
             setenv("PATH", "/usr/bin:/bin", 1);
         },
         "/var/lib/tesk"},
    };
    for (const auto &change : kChanges) {
        change.setFirst();
        const std::string before = RootNow();
        if (before == first) {
            ASSERT_EQ(Status("a"), 1) << change.how;
            ASSERT_EQ(Status("a"), 1) << change.how;
        }
        change.change();
        EXPECT_EQ(RootNow(), change.rootAfter) << change.how;
        if (change.statusAfter != 0) {
            EXPECT_EQ(Status("a"), change.statusAfter) << change.how;
        }
    }
}

}  // namespace
