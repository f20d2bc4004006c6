// Programs run directly (no shell), each through the stand-in's watcher
// program (watcher/watcher.c), started with posix_spawn: the caller is never
// copied, so a program costs the same whatever the caller's size. The
// watcher waits for the program and hands its end back through a pipe,
// whatever the caller does with SIGCHLD; it enforces the time limit on the
// program and everything it started, and holds the caller's locks until
// they are all gone.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "read_fully.h"
#include "standin_internal.h"
#include "watch_protocol.h"

namespace tesk::standin {

namespace {

using Report = tesk_watch_report;

constexpr Report kNotStarted{TESK_WATCH_NOT_STARTED, 0};

// The watcher beside the library this code is linked into, wherever that
// was loaded from (the build tree, /usr/lib/<triplet>, a test's copy).
const std::string &WatcherPath() {
    static const std::string path = []() {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&WatcherPath), &info) == 0 ||
            info.dli_fname == nullptr) {
            return std::string(TESK_WATCH_RELATIVE_PATH);
        }
        const std::string library(info.dli_fname);
        const std::size_t slash = library.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash);
        return folder + "/" + TESK_WATCH_RELATIVE_PATH;
    }();
    return path;
}

// The words of TESK_STANDIN_EMULATOR ("qemu-ppc -L /usr/powerpc-linux-gnu"),
// which a cross build's tests set so that a watcher of the target runs on
// the build machine; none on the target itself.
std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
    const char *emulator = std::getenv("TESK_STANDIN_EMULATOR");
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string JoinedDescriptors(const std::vector<int> &fds) {
    if (fds.empty()) {
        return TESK_WATCH_NO_HELD_FDS;
    }
    std::string joined;
    for (const int fd : fds) {
        joined += (joined.empty() ? "" : ",") + std::to_string(fd);
    }
    return joined;
}

struct WatchRequest {
    const std::string &program;
    const std::vector<std::string> &arguments;
    std::chrono::milliseconds limit;
    bool wholeTree;
    const std::vector<int> &heldLocks;
};

std::vector<std::string> WatcherCommand(const WatchRequest &request, int reportFd) {
    std::vector<std::string> words = EmulatorWords();
    words.insert(words.end(),
                 {WatcherPath(), std::to_string(reportFd), std::to_string(request.limit.count()),
                  request.wholeTree ? TESK_WATCH_MODE_TREE : TESK_WATCH_MODE_PROGRAM,
                  JoinedDescriptors(request.heldLocks), request.program});
    words.insert(words.end(), request.arguments.begin(), request.arguments.end());
    return words;
}

// Standard output of the watcher (and so of every program) is the caller's
// standard error: a program's words never mix into what the caller prints.
// The descriptors it keeps reach it under their own numbers (a dup2 onto
// itself clears close-on-exec in the new process only).
class SpawnActions {
public:
    SpawnActions(int reportFd, const std::vector<int> &heldLocks) {
        posix_spawn_file_actions_init(&actions_);
        if (fcntl(STDERR_FILENO, F_GETFD) >= 0) {
            posix_spawn_file_actions_adddup2(&actions_, STDERR_FILENO, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_adddup2(&actions_, reportFd, reportFd);
        for (const int fd : heldLocks) {
            posix_spawn_file_actions_adddup2(&actions_, fd, fd);
        }
    }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    const posix_spawn_file_actions_t *get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// A descriptor above standard error, where the watcher's standard output
// cannot land on it: a caller that closed 0, 1 or 2 may have had a pipe end
// numbered 1.
Descriptor AboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO) {
        return Descriptor(fd);
    }
    Descriptor moved(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    close(fd);
    return moved;
}

// Logs why the watcher could not be started, for the person who must
// reinstall it, and records the error the call fails with.
void ReportNoWatcher(int spawnErrno) {
    const std::vector<std::string> emulator = EmulatorWords();
    const std::string through =
        Printable(emulator.empty() ? "" : " through the emulator " + emulator[0]);
    const std::string watcher = Printable(WatcherPath());
    std::array<char, 128> buffer{};
    const char *why = strerror_r(spawnErrno, buffer.data(), buffer.size());  // GNU: the text
    syslog(LOG_ERR,
           "%s:%d Cannot start the program watcher %s%s: %s; no hook, init job or program can "
           "run until the stand-in is installed whole (tesk-watcher belongs in teskcore/ beside "
           "libteskcore.so.6).",
           __FILE_NAME__, __LINE__, watcher.c_str(), through.c_str(), why);
    STANDIN_ERROR(kErrNoWatcher);
}

// The watcher's pid, or -1 with errno set.
pid_t SpawnWatcher(const WatchRequest &request, int reportFd) {
    const std::vector<std::string> words = WatcherCommand(request, reportFd);
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (const std::string &word : words) {
        argv.push_back(const_cast<char *>(word.c_str()));
    }
    argv.push_back(nullptr);
    const SpawnActions actions(reportFd, request.heldLocks);
    pid_t watcher = -1;
    // Only an emulator is looked up on PATH; the watcher's path is whole.
    const int failed =
        EmulatorWords().empty()
            ? posix_spawn(&watcher, argv[0], actions.get(), nullptr, argv.data(), environ)
            : posix_spawnp(&watcher, argv[0], actions.get(), nullptr, argv.data(), environ);
    errno = failed;
    return failed == 0 ? watcher : -1;
}

// The watcher's report, which comes when the program and what it started
// are gone; kNotStarted when the watcher ended without one. Reads on until
// the pipe closes, so that the watcher's copies of the caller's locks are
// gone before the caller gives them back.
Report AwaitReport(pid_t watcher, int fd) {
    Report report{};
    if (!watch::ReadFully(fd, &report, sizeof report)) {
        report = kNotStarted;
    }
    char ignored = 0;
    while (watch::ReadFully(fd, &ignored, 1)) {
    }
    int status = 0;
    // Fails harmlessly (ECHILD) when the caller's SIGCHLD setting reaped it.
    while (waitpid(watcher, &status, 0) < 0 && errno == EINTR) {
    }
    return report;
}

unsigned &ProgramsStarted() {
    thread_local unsigned started = 0;
    return started;
}

// Runs the program under a watcher; nullopt with the error recorded when no
// watcher could be started.
std::optional<Report> RunWatched(const WatchRequest &request) {
    ++ProgramsStarted();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    Descriptor reading(report[0]);
    Descriptor writing = AboveStandardStreams(report[1]);
    if (!writing.valid()) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    const pid_t watcher = SpawnWatcher(request, writing.get());
    const int spawnErrno = errno;
    writing.Close();
    if (watcher < 0) {
        ReportNoWatcher(spawnErrno);
        return std::nullopt;
    }
    const Report outcome = AwaitReport(watcher, reading.get());
    if (outcome.outcome == TESK_WATCH_NOT_STARTED && outcome.value == 0) {
        // The watcher ran but could not start (an emulator or watcher that
        // is no program for this machine): it said nothing.
        ReportNoWatcher(ENOEXEC);
        return std::nullopt;
    }
    return outcome;
}

}  // namespace

unsigned ProgramsStartedByThisThread() { return ProgramsStarted(); }

int RunProgram(const std::string &program, const std::vector<std::string> &arguments) {
    const std::optional<Report> outcome =
        RunWatched({program, arguments, std::chrono::milliseconds{0}, false, {}});
    if (!outcome) {
        return -1;
    }
    if (outcome->outcome != TESK_WATCH_EXITED) {
        return STANDIN_FAIL(kErrProgramFailed);
    }
    return outcome->value;
}

ProgramEnd RunToSuccess(const std::string &program, const std::vector<std::string> &arguments,
                        std::chrono::milliseconds limit, const std::vector<int> &heldLocks) {
    const std::optional<Report> outcome = RunWatched({program, arguments, limit, true, heldLocks});
    if (!outcome) {
        return ProgramEnd::kFailed;
    }
    if (outcome->outcome == TESK_WATCH_EXITED && outcome->value == 0) {
        return ProgramEnd::kSucceeded;
    }
    STANDIN_ERROR(kErrProgramFailed);
    return outcome->outcome == TESK_WATCH_TIMED_OUT ? ProgramEnd::kTimedOut : ProgramEnd::kFailed;
}

std::string JournalActionOf(ProgramEnd end, std::string_view action) {
    constexpr std::string_view kSuffixes[] = {"", "-failed", "-timed-out"};
    std::string word(action);
    word += kSuffixes[static_cast<int>(end)];
    return word;
}

}  // namespace tesk::standin
