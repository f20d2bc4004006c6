// Helpers shared by the stand-in's two libraries: error codes, the root
// folder, atomic files, advisory locks, programs and the journal. Internal:
// hidden in both shared objects.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "teskcore.h"

namespace tesk::standin {

// Error codes the stand-in records besides ERR_BAD_PARAMETERS.
inline constexpr int kErrNoMemory = 0x0D01;
inline constexpr int kErrNoService = 0x0D02;
inline constexpr int kErrIo = 0x0D03;
inline constexpr int kErrMalformedFile = 0x0D04;
inline constexpr int kErrProgramFailed = 0x0D05;
inline constexpr int kErrNotFound = 0x0D06;
inline constexpr int kErrNoSpace = 0x0D07;
inline constexpr int kErrLockState = 0x0D08;
inline constexpr int kErrInternal = 0x0D09;

// Records an error under the caller's file name and line.
#define STANDIN_ERROR(code) TLIBCErrSetEx((code), __FILE_NAME__, __LINE__)
// The same as an expression of -1, so that `return STANDIN_FAIL(code);` both
// reports and fails.
#define STANDIN_FAIL(code) (STANDIN_ERROR(code), -1)

// Runs the body of an extern "C" function; nothing thrown crosses the boundary.
template <typename Result, typename Body>
Result Guarded(Result failure, Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        TLIBCErrSetEx(kErrNoMemory, __FILE_NAME__, __LINE__);
    } catch (...) {
        TLIBCErrSetEx(kErrInternal, __FILE_NAME__, __LINE__);
    }
    return failure;
}

// ---- Root folder (read from TESK_ROOT on every call) ----

inline constexpr const char *kDefaultRoot = "/var/lib/tesk";

std::string RootDir();
std::string RootPath(std::string_view relative);
std::string ServicesDir();
std::string ServicePath(std::string_view name);
// Checks a service or job name; records ERR_BAD_PARAMETERS when it is refused.
bool CheckName(const char *name);

// ---- Files ----

enum class ReadOutcome { kRead, kMissing, kFailed };

struct FileText {
    ReadOutcome outcome = ReadOutcome::kFailed;
    std::string text;
    struct stat status {};
};

// Reads a whole file; kMissing when it does not exist (nothing recorded),
// kFailed with the error recorded otherwise. `status` is the fstat of the
// descriptor that was read, so that it always describes the text.
FileText ReadFileText(const std::string &path);

// Replaces the file with `content`: a temporary file `.<name>.tmp` in the
// same folder, fsync, rename over the file, fsync of the folder. A crash
// leaves the old or the new file, and at most that temporary file, which the
// next replacement takes over. The caller holds the file's FileLock. Keeps
// the mode of an existing file. Records the error on failure.
bool ReplaceFileAtomically(const std::string &path, std::string_view content);

// An exclusive flock on a lock file, held for the object's lifetime.
class FileLock {
public:
    // Blocks until the lock is taken; nullopt with the error recorded on failure.
    static std::optional<FileLock> Acquire(const std::string &lockPath);
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&) = delete;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) noexcept : fd_(fd) {}
    int fd_;
};

// ---- Programs ----

// Runs the program directly (no shell) with the arguments and waits for it,
// whatever the caller's SIGCHLD setting. Its exit status, or -1 with the
// error recorded when it cannot be started or dies by a signal.
int RunProgram(const std::string &program, const std::vector<std::string> &arguments);

enum class ProgramEnd { kSucceeded, kFailed, kTimedOut };

// Runs a hook or job program and expects exit status 0 within the limit (0:
// none); a program still running at the limit is killed with its process
// group. Records kErrProgramFailed unless it succeeded.
ProgramEnd RunToSuccess(const std::string &program, const std::vector<std::string> &arguments,
                        std::chrono::milliseconds limit);

// The journal's action for a program run: `action`, `action-failed` or
// `action-timed-out`.
std::string JournalActionOf(ProgramEnd end, std::string_view action);

// How long a hook or init job may run (settings.conf, [platform]
// hook-timeout, in seconds; 0 for no limit); nullopt with the error recorded
// when the setting cannot be read or is no whole number of seconds.
std::optional<std::chrono::milliseconds> HookTimeLimit();

// A relative program path is taken from the root folder.
std::string ResolveProgram(std::string_view program);

// ---- Journal ----

// Appends one line "time<TAB>pid<TAB>action<TAB>target[<TAB>detail]" with a
// single write on an O_APPEND descriptor. Best effort: the action it records
// has already happened, so a failure to journal does not undo or fail it.
void Journal(std::string_view action, std::string_view target,
             std::string_view detail = {}) noexcept;

}  // namespace tesk::standin
