// The tests' scratch roots do not outlive a killed test: the next process
// that makes a root removes those of a process that is gone, and none of a
// process still running. Each case runs in processes of its own, which make
// their roots themselves (this process makes none).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratch_root.h"

namespace {

// One line from `fd`, without its newline; the read end is closed.
std::string ReadLine(int fd) {
    std::string line;
    char byte = 0;
    while (read(fd, &byte, 1) == 1 && byte != '\n') {
        line += byte;
    }
    close(fd);
    return line;
}

void WriteLine(int fd, const std::string &line) {
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        _exit(1);
    }
}

// A child that makes a root, tells its path and waits to be killed.
pid_t StartHolder(std::string &rootPath) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        const ScratchRoot root("holder");
        WriteLine(ends[1], root.path());
        pause();
        _exit(0);
    }
    close(ends[1]);
    rootPath = ReadLine(ends[0]);
    return child;
}

// Whether a root made in a fresh process sees `path` still there afterwards.
bool KeptByAnotherProcessRoot(const std::string &path) {
    const pid_t child = fork();
    if (child == 0) {
        const ScratchRoot root("sweeper");
        std::exit(std::filesystem::exists(path) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ScratchRootTest, ARootOfAKilledProcessGoesAndOneOfALiveProcessStays) {
    struct Case {
        const char *what;
        bool killed;
    };
    for (const Case each : {Case{"killed", true}, Case{"still running", false}}) {
        SCOPED_TRACE(each.what);
        std::string path;
        const pid_t holder = StartHolder(path);
        ASSERT_GT(holder, 0);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(std::filesystem::exists(path));
        if (each.killed) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        EXPECT_EQ(KeptByAnotherProcessRoot(path), !each.killed);
        EXPECT_EQ(std::filesystem::exists(path), !each.killed);
        if (!each.killed) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
            // Its folder goes with the next root made.
            EXPECT_FALSE(KeptByAnotherProcessRoot(path));
        }
    }
}

// A root's own process removes the folder that holds it as it ends, and a
// forked child that ends leaves it alone.
TEST(ScratchRootTest, ARootsFolderGoesWithItsProcessAndNotWithAForkedChild) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // Left to the process's end: exit destroys no local.
        const ScratchRoot root("owner");
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            std::exit(0);  // runs the static destructors
        }
        waitpid(grandchild, nullptr, 0);
        WriteLine(ends[1], std::filesystem::path(root.path()).parent_path().string() +
                               (std::filesystem::exists(root.path()) ? " kept" : " removed"));
        std::exit(0);
    }
    close(ends[1]);
    const std::string told = ReadLine(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(told.ends_with(" kept")) << told << ": a forked child's end removed it";
    EXPECT_FALSE(std::filesystem::exists(told.substr(0, told.size() - 5)));
}

}  // namespace
