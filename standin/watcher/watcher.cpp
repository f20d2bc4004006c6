// tesk-watcher: starts one program for the stand-in and waits for it, so that
// the caller is never copied (it starts this with posix_spawn) and the
// program's end reaches the caller whatever the caller does with SIGCHLD. It
// keeps the caller's lock descriptors open until the program and, in tree
// mode, every process it started are gone; it lives through the terminal's
// signals, so that a Ctrl-C to the caller's process group cannot leave a
// program running past its limit; and the program gets no descriptor of the
// caller above 2. The arguments are described in watch_protocol.h.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "read_fully.h"
#include "watch_protocol.h"

namespace {

constexpr int kFirstProgramArgument = 5;

// Signals a terminal sends to its whole foreground group: the watcher must
// live through them to enforce the limit; the program gets the caller's
// setting of each back.
constexpr std::array kTerminalSignals{SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};

struct Request {
    int reportFd = -1;
    long limitMs = 0;
    bool tree = false;
    std::vector<int> held;
    char **argv = nullptr;  // the program and its arguments
};

struct CallerSignals {
    std::array<struct sigaction, kTerminalSignals.size()> terminal{};
    sigset_t mask{};
};

template <typename Number>
bool ParseNumber(std::string_view text, Number &value) {
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    return fault == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseHeld(std::string_view list, std::vector<int> &held) {
    if (list == TESK_WATCH_NO_HELD_FDS) {
        return true;
    }
    for (;;) {
        const std::size_t comma = list.find(',');
        int fd = -1;
        if (!ParseNumber(list.substr(0, comma), fd)) {
            return false;
        }
        held.push_back(fd);
        if (comma == std::string_view::npos) {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

bool ParseRequest(int argc, char **argv, Request &request) {
    if (argc <= kFirstProgramArgument || !ParseNumber(argv[1], request.reportFd) ||
        !ParseNumber(argv[2], request.limitMs)) {
        return false;
    }
    const std::string_view mode = argv[3];
    request.tree = mode == TESK_WATCH_MODE_TREE;
    request.argv = argv + kFirstProgramArgument;
    return (request.tree || mode == TESK_WATCH_MODE_PROGRAM) && ParseHeld(argv[4], request.held);
}

void CloseRange(int first, int last) {
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0U) ==
        0) {
        return;
    }
#endif
    // Kernels before 5.9 (and emulators) have no close_range.
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int end = openMax > 0 && openMax < last ? static_cast<int>(openMax) : last;
    for (int fd = first; fd <= end; ++fd) {
        close(fd);
    }
}

// Closes every descriptor above 2 but the report's and the held locks'.
void KeepOnlyRequested(const Request &request) {
    std::vector<int> keep = request.held;
    keep.push_back(request.reportFd);
    std::sort(keep.begin(), keep.end());
    int next = 3;
    for (const int fd : keep) {
        if (fd >= next) {
            CloseRange(next, fd - 1);
            next = fd + 1;
        }
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    CloseRange(next, INT_MAX);
}

sigset_t ChildSignal() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    return child;
}

// The terminal's signals ignored; SIGCHLD blocked and at its default, so
// that every end waits to be taken.
CallerSignals PrepareSignals() {
    CallerSignals caller;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
        sigaction(kTerminalSignals[i], &ignore, &caller.terminal[i]);
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &byDefault, nullptr);
    const sigset_t child = ChildSignal();
    pthread_sigmask(SIG_BLOCK, &child, &caller.mask);
    return caller;
}

void Report(const Request &request, int outcome, int value) {
    const tesk_watch_report report{outcome, value};
    // A caller that is gone reads nothing.
    [[maybe_unused]] const ssize_t written = write(request.reportFd, &report, sizeof report);
}

// The program in a process group of its own, so that a kill at the limit
// reaches its children too, with the caller's signal settings.
[[noreturn]] void ExecProgram(const Request &request, const CallerSignals &caller, int execFd) {
    setpgid(0, 0);
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i) {
        sigaction(kTerminalSignals[i], &caller.terminal[i], nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &caller.mask, nullptr);
    CloseRange(3, execFd - 1);
    CloseRange(execFd + 1, INT_MAX);
    execv(request.argv[0], request.argv);
    const int execErrno = errno;
    [[maybe_unused]] const ssize_t written = write(execFd, &execErrno, sizeof execErrno);
    _exit(127);
}

// The program's pid, or -1 with the errno of the failed start.
pid_t StartProgram(const Request &request, const CallerSignals &caller, int &startErrno) {
    int exec[2];
    if (pipe2(exec, O_CLOEXEC) != 0) {
        startErrno = errno;
        return -1;
    }
    const pid_t program = fork();
    if (program == 0) {
        close(exec[0]);
        ExecProgram(request, caller, exec[1]);
    }
    startErrno = errno;
    close(exec[1]);
    if (program > 0) {
        setpgid(program, program);  // also here, so that no kill can come before it
        // The close-on-exec pipe closes without a word when the exec succeeded.
        if (tesk::watch::ReadFully(exec[0], &startErrno, sizeof startErrno)) {
            waitpid(program, nullptr, 0);
            close(exec[0]);
            return -1;
        }
    }
    close(exec[0]);
    return program;
}

long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

// The parent pid in /proc/PID/stat, read after the name's closing ')'.
long ParentOf(int proc, const char *pid) {
    const std::string path = std::string(pid) + "/stat";
    const int fd = openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    std::array<char, 512> stat{};
    const ssize_t got = read(fd, stat.data(), stat.size() - 1);
    close(fd);
    const std::string_view text(stat.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t nameEnd = text.rfind(')');
    // ") S 1234 ...": the state, then the parent.
    long parent = -1;
    if (nameEnd == std::string_view::npos || text.size() < nameEnd + 4 ||
        !ParseNumber(text.substr(nameEnd + 4, text.find(' ', nameEnd + 4) - (nameEnd + 4)),
                     parent)) {
        return -1;
    }
    return parent;
}

// Kills every child of the watcher: a subreaper, it becomes the parent of
// every orphan of the program's tree, so that rounds of this reach them all.
void KillChildren() {
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    const long self = getpid();
    for (const dirent *entry = readdir(proc); entry != nullptr; entry = readdir(proc)) {
        pid_t pid = 0;
        if (ParseNumber(std::string_view(entry->d_name), pid) && pid > 0 &&
            ParentOf(dirfd(proc), entry->d_name) == self) {
            kill(pid, SIGKILL);
        }
    }
    closedir(proc);
}

// Kills what is left of the program at the limit and reaps it all.
void KillTree(pid_t program, bool tree) {
    kill(-program, SIGKILL);
    kill(program, SIGKILL);
    if (!tree) {
        waitpid(program, nullptr, 0);
        return;
    }
    for (;;) {
        KillChildren();
        if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) {
            return;
        }
    }
}

struct Watch {
    pid_t program = -1;
    int programStatus = 0;
    bool programEnded = false;
};

// Reaps what has ended; true once nothing is left to wait for.
bool ReapEnded(Watch &watch, bool tree) {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(tree ? -1 : watch.program, &status, WNOHANG);
        if (ended == watch.program) {
            watch.programStatus = status;
            watch.programEnded = true;
        }
        if (ended < 0 && errno == ECHILD) {
            return true;
        }
        if (ended <= 0 || (!tree && watch.programEnded)) {
            return !tree && watch.programEnded;
        }
    }
}

// Waits until the program (and, in tree mode, all it started) has ended, or
// until the limit; false when the limit came first.
bool AwaitEnd(Watch &watch, const Request &request) {
    const sigset_t child = ChildSignal();
    const long deadline = MonotonicMs() + request.limitMs;
    while (!ReapEnded(watch, request.tree)) {
        if (request.limitMs <= 0) {
            sigwaitinfo(&child, nullptr);
            continue;
        }
        const long remaining = deadline - MonotonicMs();
        if (remaining <= 0) {
            return false;
        }
        const timespec wait{remaining / 1000, (remaining % 1000) * 1'000'000L};
        sigtimedwait(&child, nullptr, &wait);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    Request request;
    if (!ParseRequest(argc, argv, request)) {
        [[maybe_unused]] const int written = std::fputs(
            "tesk-watcher: the stand-in starts this program itself, with a report "
            "descriptor, a time limit, a mode, the lock descriptors and a program; it is "
            "not meant to be run by hand.\n",
            stderr);
        return 2;
    }
    KeepOnlyRequested(request);
    const CallerSignals caller = PrepareSignals();
    if (request.tree) {
        prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L);
    }
    int startErrno = 0;
    Watch watch;
    watch.program = StartProgram(request, caller, startErrno);
    if (watch.program < 0) {
        Report(request, TESK_WATCH_NOT_STARTED, startErrno);
    } else if (!AwaitEnd(watch, request)) {
        KillTree(watch.program, request.tree);
        Report(request, TESK_WATCH_TIMED_OUT, 0);
    } else if (WIFEXITED(watch.programStatus)) {
        Report(request, TESK_WATCH_EXITED, WEXITSTATUS(watch.programStatus));
    } else {
        Report(request, TESK_WATCH_SIGNALLED, WTERMSIG(watch.programStatus));
    }
    return 0;
}
