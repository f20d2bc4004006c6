// Helpers shared by the stand-in's two libraries: error codes, the root
// folder, atomic files, advisory locks, programs and the journal. Internal:
// hidden in both shared objects.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dot_files.h"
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
inline constexpr int kErrNotRegularFile = 0x0D0A;
inline constexpr int kErrFileTooLarge = 0x0D0B;
inline constexpr int kErrListChanged = 0x0D0C;
inline constexpr int kErrServiceNotRunning = 0x0D0D;
inline constexpr int kErrNoWatcher = 0x0D10;

// Records an error under the caller's file name and line.
#define STANDIN_ERROR(code) TLIBCErrSetEx((code), __FILE_NAME__, __LINE__)
// The same as an expression of -1, so that `return STANDIN_FAIL(code);` both
// reports and fails.
#define STANDIN_FAIL(code) (STANDIN_ERROR(code), -1)

// The calls the calling thread has begun, so that what a call's write left
// is told for that call alone (registry.h).
inline thread_local unsigned tCallsBegun = 0;

// Runs the body of an extern "C" function; nothing thrown crosses the boundary.
template <typename Result, typename Body>
Result Guarded(Result failure, Body &&body) noexcept {
    ++tCallsBegun;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        TLIBCErrSetEx(kErrNoMemory, __FILE_NAME__, __LINE__);
    } catch (...) {
        TLIBCErrSetEx(kErrInternal, __FILE_NAME__, __LINE__);
    }
    return failure;
}

// The value of a key of a key/value file as a write of `path` would find it:
// nullopt (nothing recorded for the caller to rely on) when the file cannot be
// read, an empty optional when the key or the file is absent.
std::optional<std::optional<std::string>> KeyValueNow(const std::string &path,
                                                      const std::string &key);
// The keys of a key/value file as a write of `path` would find it (none when
// it is absent); nullopt when it cannot be read.
std::optional<std::vector<std::string>> KeyValueKeysNow(const std::string &path);

// ---- Root folder (read from TESK_ROOT on every call) ----

inline constexpr const char *kDefaultRoot = "/var/lib/tesk";

std::string RootDir();
// Whether the root is `path` now, without building its path.
bool IsRootDir(std::string_view path);
std::string RootPath(std::string_view relative);
std::string ServicesDir();
std::string ServicePath(std::string_view name);
// Checks a service or job name; records ERR_BAD_PARAMETERS when it is refused.
bool CheckName(const char *name);
// The same with the name's view, so that a caller measures it once.
std::optional<std::string_view> CheckedName(const char *name);
// Checks an entry for a list of the service: one the service file cannot
// hold is refused with ERR_BAD_PARAMETERS and a log line that says why.
bool CheckListEntry(const char *service, const char *entry);

// ---- Files ----

// The largest file the stand-in reads or writes: a service file of a few
// thousand list entries is far below its limit, and a larger file (a sparse
// file planted to exhaust memory) is refused before it is read.
inline constexpr off_t kServiceFileLimit = off_t{8} << 20;
// settings.conf, volumes.conf, shares.conf and key/value files.
inline constexpr off_t kTableFileLimit = off_t{64} << 20;

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd_(other.Release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int Release() noexcept;
    // Closes now and reports whether the close succeeded.
    bool Close() noexcept;

private:
    int fd_;
};

// A folder held open. Its files are opened relative to its descriptor with
// O_NOFOLLOW, so that no link planted in it, nor a link swapped in for it
// meanwhile, is ever followed.
class Folder {
public:
    // The root itself ("") or a folder below it ("services"): the root's own
    // path may hold links, a folder below it may not. nullopt with errno set
    // and nothing recorded when a folder is missing (ENOENT); with the error
    // recorded otherwise.
    static std::optional<Folder> OfRoot(std::string_view relative);
    // A folder named by a caller's full path (links followed), for files
    // outside the root; nullopt with the error recorded.
    static std::optional<Folder> At(const std::string &path);

    int fd() const noexcept { return fd_.get(); }
    // The full path of a file of the folder, for messages.
    std::string PathOf(std::string_view name) const;

private:
    // Opens the folders one by one from the root, following no link below it.
    static std::optional<Folder> Walk(std::string_view relative);
    Folder(Descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Descriptor fd_;
    std::string path_;
};

// Records why a name of the folder could not be opened (errno as the open
// left it): a link or another kind of file is refused by name, anything else
// is a file system error.
void RecordOpenFailure(const Folder &folder, std::string_view name, bool folderWanted);

enum class ReadOutcome { kRead, kMissing, kFailed };

struct FileText {
    ReadOutcome outcome = ReadOutcome::kFailed;
    std::string text;
    struct stat status {};
    timespec readStart{};  // taken before the file was opened
};

// The text with control bytes as '?', so that a name or path from outside
// cannot break or forge a line of a log or the journal.
std::string Printable(std::string_view text);

// What kind of file a mode names, in words ("a FIFO", "a symbolic link").
const char *FileKindWords(mode_t mode);

// Records ERR_BAD_PARAMETERS for an entry (or key) that the file cannot store
// and logs a line with the entry, its owner ("service [web]"), why, and what
// to do.
void RefuseEntry(const char *what, std::string_view entry, std::string_view owner,
                 const char *fault, const char *store);

// Record the refusal of a file (kErrNotRegularFile, kErrFileTooLarge) and log
// a line that names the file, says what is wrong with it and how to mend it.
// `folderWanted`: the path should have been a folder.
void RefuseNotRegular(const std::string &path, const struct stat &status, bool folderWanted);
void RefuseTooLarge(const std::string &path, off_t size, off_t limit);

// Logs the first fault of a malformed file (its path and line) and records
// kErrMalformedFile.
void ReportMalformed(const std::string &path, int line, std::string_view message);

// The status of a file of the folder without following a link; false with
// errno set when there is nothing of that name.
bool StatInFolder(const Folder &folder, std::string_view name, struct stat &status);

// Reads a whole regular file of the folder; kMissing when it does not exist
// (nothing recorded), kFailed with the error recorded otherwise: a link, a
// FIFO, a folder or a file over `limit` is refused, never read, and a FIFO is
// never waited on. `status` is the fstat of the descriptor that was read, so
// that it always describes the text.
FileText ReadFileText(const Folder &folder, std::string_view name, off_t limit);

// What a read found, with its text viewed where it lies.
struct FileView {
    ReadOutcome outcome = ReadOutcome::kFailed;
    std::string_view text;
    struct stat status {};
    timespec readStart{};
};
FileView ViewOf(const FileText &file);

// The same as ReadFileText where the caller has another way to refuse and
// report what is wrong: nullopt, nothing recorded, when there is no regular
// file of that name (nothing there, a link, a FIFO, a folder). The text is
// read into the thread's last read (below), neither copied nor given a buffer
// of its own, and is viewed there until the thread's next read.
std::optional<FileView> ReadIfRegularFile(const Folder &folder, std::string_view name, off_t limit);

// The file the calling thread read last through the two calls above, so
// that a write that locks it right after can prove with one stat that it is
// still that version instead of reading it again.
struct LastRead {
    std::string name;
    struct stat status {};
    timespec readStart{};  // as in FileText
    std::string text;
};
const LastRead &LastReadByThisThread();

// The same for a file of the root ("settings.conf"); a missing root is a
// missing file.
FileText ReadRootFile(std::string_view relative, off_t limit);

// Opens (creating it with mode 0644 when missing) a regular file of the
// folder without following a link or waiting on a FIFO; an invalid
// descriptor with the error recorded otherwise.
Descriptor OpenOrCreateRegular(const Folder &folder, std::string_view name, int flags);
// The same with the status of the file opened.
Descriptor OpenOrCreateRegular(const Folder &folder, std::string_view name, int flags,
                               struct stat &status);

// Replaces the file `name` of the folder with `content`: its temporary file,
// fsync, rename over the file, fsync of the folder. A crash leaves the old or
// the new file, and at most that temporary file, which the next replacement
// takes over. The caller holds the file's FileLock. Keeps the mode of an
// existing file. Content over `limit` is refused (it would not be read back).
// Records the error on failure.
bool ReplaceFileAtomically(const Folder &folder, std::string_view name, std::string_view content,
                           off_t limit);

// The same with the mode given, for a file the caller caches parsed: the new
// file's modification time is set to a nanosecond-exact time of this write,
// and the status of the file now at `name` is returned when that time is
// still on it, proving that it is the version written and that nothing wrote
// to it since. A kernel write always stamps its own clock's time, so any later
// change of the file in place shows in the modification time, even within one
// tick of a coarse clock, and a rename over it shows in the inode. nullopt
// (the file written all the same) when the time did not stick (a file system
// with coarse timestamps) or another writer came first; `written` false with
// the error recorded when the file could not be written.
struct PlacedFile {
    bool written = false;
    std::optional<struct stat> status;
};
PlacedFile ReplaceFileAndStat(const Folder &folder, std::string_view name, std::string_view content,
                              off_t limit, mode_t mode);

// A lock file held open. Its locks are byte-range locks of this one open
// file description (F_OFD_SETLKW), set by the kernel against those of every
// other description, in this process or another; they end when the last
// descriptor of it closes, so a program given a copy keeps them.
struct LockFile {
    Descriptor fd;
    dev_t device = 0;
    ino_t inode = 0;
};

// The lock file `name` of the folder, made when missing, opened as
// OpenOrCreateRegular opens; nullptr with the error recorded.
std::shared_ptr<LockFile> OpenLockFile(const Folder &folder, std::string_view name);

// Whether `file` is still the lock file `name` of the folder (one fstatat).
bool IsLockFileIn(const LockFile &file, const Folder &folder, std::string_view name);

// Locks (F_WRLCK, waiting while another description holds the byte) or
// unlocks (F_UNLCK) one byte of the lock file; retries when a signal
// interrupts.
bool SetLockByte(const LockFile &file, std::int64_t byte, short type);

// The write lock of a file of a folder: its byte of the folder's lock file
// (dot_files.h), taken through a description of the calling thread's own, so
// that threads exclude each other as processes do, and held for the object's
// lifetime.
// How a lock takes its folder's lock file. kKeep: the thread keeps it open
// for its next lock there (only for a folder it holds open anyway, so that no
// file system mounted over a folder meanwhile is kept busy by its lock file),
// and checks before each lock that it is still the file there; kKeptChecked:
// the file kept open, which the caller has just found there.
enum class LockFileUse { kOpenNow, kKeep, kKeptChecked };

class FileLock {
public:
    // Blocks until the lock of the folder's file `fileName` is taken; nullopt
    // with the error recorded on failure.
    static std::optional<FileLock> Acquire(const Folder &folder, std::string_view fileName,
                                           LockFileUse use = LockFileUse::kOpenNow);
    // Whether the lock file this thread keeps open for the folder (`device`,
    // `inode`) is the file at `path` now.
    static bool KeptFileIsAt(const std::string &path, dev_t device, ino_t inode);
    FileLock(FileLock &&other) noexcept = default;
    FileLock &operator=(FileLock &&) = delete;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();
    // The descriptors of the locks the calling thread holds now.
    static std::vector<int> HeldByThisThread();

private:
    FileLock(std::shared_ptr<LockFile> file, std::int64_t byte) noexcept
        : file_(std::move(file)), byte_(byte) {}
    std::shared_ptr<LockFile> file_;  // empty once moved from
    std::int64_t byte_;
};

// Takes an exclusive flock on the descriptor, retrying when a signal interrupts.
bool LockExclusively(int fd);

// ---- Programs ----

// Every program runs under the stand-in's watcher; when the watcher cannot be
// started, the call fails with kErrNoWatcher and a log line that says so.
// Its standard output is the caller's standard error.

// Runs the program directly (no shell) with the arguments and waits for it
// (not for what it leaves running), whatever the caller's SIGCHLD setting.
// Its exit status, or -1 with the error recorded when it cannot be started
// or dies by a signal.
int RunProgram(const std::string &program, const std::vector<std::string> &arguments);

enum class ProgramEnd { kSucceeded, kFailed, kTimedOut };

// Runs a hook or job program and expects exit status 0 within the limit (0:
// none). The program and every process it starts count as one: the call
// waits for all of them, kills all that are left at the limit, and the lock
// descriptors `heldLocks` stay open until they are gone, also when the
// caller dies first. Records kErrProgramFailed unless it succeeded.
ProgramEnd RunToSuccess(const std::string &program, const std::vector<std::string> &arguments,
                        std::chrono::milliseconds limit, const std::vector<int> &heldLocks);

// How many programs the calling thread has tried to start, so that a write
// can tell whether a program ran since its read (and may have mounted another
// file system over the folder it read from).
unsigned ProgramsStartedByThisThread();

// The journal's action for a program run: `action`, `action-failed` or
// `action-timed-out`.
std::string JournalActionOf(ProgramEnd end, std::string_view action);

// How long a hook or init job may run (settings.conf, [platform]
// hook-timeout, in seconds; 0 for no limit); nullopt with the error recorded
// when the setting cannot be read or is no whole number of seconds.
std::optional<std::chrono::milliseconds> HookTimeLimit();

// The faults of settings.conf's platform settings that fail calls without a
// malformed file (a hook-timeout that is no such number), one sentence a
// line naming the file and key; "" when there is none, nullopt with the
// error recorded when the file cannot be read.
std::optional<std::string> SettingsFaults();

// A relative program path is taken from the root folder.
std::string ResolveProgram(std::string_view program);

// ---- Lists ----

// Sorts a list's entries from `from` on in byte order, in place: a listing
// pushed as the folder gives it is sorted without a second copy of its names.
// False, the list as it was, when there is no memory for the sort's keys.
bool SortListTail(SzList &list, int from);

// ---- Journal ----

// Appends one line "time<TAB>pid<TAB>action<TAB>target[<TAB>detail]" with a
// single write on an O_APPEND descriptor. Best effort: the action it records
// has already happened, so a failure to journal does not undo or fail it.
void Journal(std::string_view action, std::string_view target,
             std::string_view detail = {}) noexcept;

}  // namespace tesk::standin
