// Programs run directly (no shell). A watcher process of our own starts the
// program and waits for it, so that its exit status reaches the caller
// whatever the caller does with SIGCHLD (ignored, or reaped by a handler of
// its own), and so that a program that runs past its time limit is killed
// with everything it started. Only a plain fork is used, which every kernel,
// emulator and memory checker supports.
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// What the watcher tells the caller through a pipe, once, before it ends.
enum class Outcome : int { kExited, kSignalled, kTimedOut, kNotStarted };

struct Report {
    Outcome outcome = Outcome::kNotStarted;
    int value = 0;  // exit status, signal or errno
};

// What the watcher needs, all prepared before the fork: after it, a child
// of a threaded process may only make async-signal-safe calls.
struct Launch {
    const char *path;
    char *const *argv;
    long limitMs;  // 0: no limit
};

bool ReadFully(int fd, void *buffer, std::size_t size) {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void Tell(int fd, Outcome outcome, int value) {
    const Report report{outcome, value};
    [[maybe_unused]] const ssize_t written = write(fd, &report, sizeof report);
    _exit(0);
}

long MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

[[noreturn]] void TellEnd(int fd, int status) {
    if (WIFEXITED(status)) {
        Tell(fd, Outcome::kExited, WEXITSTATUS(status));
    }
    Tell(fd, Outcome::kSignalled, WTERMSIG(status));
}

int WaitBlocking(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The program in a process group of its own, so that a kill reaches its
// children too; the caller's signal mask comes back for it.
[[noreturn]] void StartProgram(const Launch &launch, const sigset_t &callerMask, int execFd) {
    setpgid(0, 0);
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    execve(launch.path, launch.argv, environ);
    const int execErrno = errno;
    [[maybe_unused]] const ssize_t written = write(execFd, &execErrno, sizeof execErrno);
    _exit(127);
}

// Waits for the program until the limit, taking SIGCHLD as a blocked signal
// so that a wait never misses the end; kills the program's group at the limit.
[[noreturn]] void WaitWithLimit(pid_t program, long limitMs, const sigset_t &childSignal,
                                int reportFd) {
    const long deadline = MonotonicMs() + limitMs;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(program, &status, WNOHANG);
        if (ended == program) {
            TellEnd(reportFd, status);
        }
        if (ended < 0 && errno != EINTR) {
            Tell(reportFd, Outcome::kNotStarted, errno);
        }
        const long remaining = deadline - MonotonicMs();
        if (remaining <= 0) {
            kill(-program, SIGKILL);
            kill(program, SIGKILL);
            WaitBlocking(program);
            Tell(reportFd, Outcome::kTimedOut, 0);
        }
        const timespec wait{remaining / 1000, (remaining % 1000) * 1'000'000L};
        sigtimedwait(&childSignal, nullptr, &wait);
    }
}

[[noreturn]] void Watch(const Launch &launch, int reportFd) {
    // The caller may ignore SIGCHLD, which would have the program reaped
    // unseen; here it is blocked and default, so it waits to be taken.
    sigset_t callerMask;
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &childSignal, &callerMask);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &byDefault, nullptr);

    int exec[2];
    if (pipe2(exec, O_CLOEXEC) != 0) {
        Tell(reportFd, Outcome::kNotStarted, errno);
    }
    const pid_t program = fork();
    if (program == 0) {
        close(exec[0]);
        StartProgram(launch, callerMask, exec[1]);
    }
    close(exec[1]);
    if (program < 0) {
        Tell(reportFd, Outcome::kNotStarted, errno);
    }
    setpgid(program, program);  // also here, so that no kill can come before it
    // The close-on-exec pipe closes without a word when the exec succeeded.
    int execErrno = 0;
    if (ReadFully(exec[0], &execErrno, sizeof execErrno)) {
        WaitBlocking(program);
        Tell(reportFd, Outcome::kNotStarted, execErrno);
    }
    if (launch.limitMs <= 0) {
        TellEnd(reportFd, WaitBlocking(program));
    }
    WaitWithLimit(program, launch.limitMs, childSignal, reportFd);
}

// The watcher's report; kNotStarted when it ended without one. Reads on
// until the pipe closes, so that the watcher's copies of the caller's lock
// descriptors are gone before the caller gives its locks back.
Report AwaitReport(pid_t watcher, int fd) {
    Report report;
    if (!ReadFully(fd, &report, sizeof report)) {
        report = Report{};
    }
    char ignored = 0;
    while (ReadFully(fd, &ignored, 1)) {
    }
    // Fails harmlessly (ECHILD) when the caller's SIGCHLD setting reaped it.
    WaitBlocking(watcher);
    return report;
}

}  // namespace

namespace {

// Runs the program under a watcher; kNotStarted with nothing recorded when
// no watcher could be made.
Report RunWatched(const std::string &program, const std::vector<std::string> &arguments,
                  std::chrono::milliseconds limit) {
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const Launch launch{program.c_str(), argv.data(), static_cast<long>(limit.count())};
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return Report{};
    }
    const pid_t watcher = fork();
    if (watcher == 0) {
        close(report[0]);
        Watch(launch, report[1]);
    }
    close(report[1]);
    if (watcher < 0) {
        close(report[0]);
        return Report{};
    }
    const Report outcome = AwaitReport(watcher, report[0]);
    close(report[0]);
    return outcome;
}

}  // namespace

int RunProgram(const std::string &program, const std::vector<std::string> &arguments) {
    const Report outcome = RunWatched(program, arguments, std::chrono::milliseconds{0});
    if (outcome.outcome != Outcome::kExited) {
        return STANDIN_FAIL(kErrProgramFailed);
    }
    return outcome.value;
}

ProgramEnd RunToSuccess(const std::string &program, const std::vector<std::string> &arguments,
                        std::chrono::milliseconds limit) {
    const Report outcome = RunWatched(program, arguments, limit);
    if (outcome.outcome == Outcome::kExited && outcome.value == 0) {
        return ProgramEnd::kSucceeded;
    }
    STANDIN_ERROR(kErrProgramFailed);
    return outcome.outcome == Outcome::kTimedOut ? ProgramEnd::kTimedOut : ProgramEnd::kFailed;
}

std::string JournalActionOf(ProgramEnd end, std::string_view action) {
    constexpr std::string_view kSuffixes[] = {"", "-failed", "-timed-out"};
    std::string word(action);
    word += kSuffixes[static_cast<int>(end)];
    return word;
}

}  // namespace tesk::standin
