#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

constexpr mode_t kNewFileMode = 0644;
// Never follows a link and never waits for a writer of a FIFO.
constexpr int kSafeOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A regular file's descriptor, or an invalid one with the refusal recorded.
Descriptor KeepRegular(Descriptor fd, const Folder &folder, std::string_view name,
                       struct stat &status) {
    if (fstat(fd.get(), &status) != 0) {
        STANDIN_ERROR(kErrIo);
        return Descriptor();
    }
    if (!S_ISREG(status.st_mode)) {
        RefuseNotRegular(folder.PathOf(name), status, false);
        return Descriptor();
    }
    return fd;
}

mode_t ModeToKeep(const Folder &folder, std::string_view name) {
    struct stat status {};
    if (StatInFolder(folder, name, status) && S_ISREG(status.st_mode)) {
        return status.st_mode & 07777;
    }
    return kNewFileMode;
}

int CreateNew(const Folder &folder, const std::string &name, mode_t mode) {
    return openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kSafeOpen, mode);
}

// The caller holds the file's lock, so no other writer uses the temporary
// name now: a file of that name was left by a writer that died, and goes.
int CreateTemporary(const Folder &folder, const std::string &name, mode_t mode) {
    const int fd = CreateNew(folder, name, mode);
    if (fd >= 0 || errno != EEXIST || unlinkat(folder.fd(), name.c_str(), 0) != 0) {
        return fd;
    }
    return CreateNew(folder, name, mode);
}

constexpr int kUmaskUnknown = -1;

// The umask as /proc/self/status shows it, read without changing it (a
// umask() call would change it for a moment under the other threads);
// kUmaskUnknown where /proc cannot tell.
int ReadUmask() {
    const Descriptor fd(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t got = fd.valid() ? read(fd.get(), text, sizeof text - 1) : -1;
    if (got <= 0) {
        return kUmaskUnknown;
    }
    text[got] = '\0';
    const char *field = std::strstr(text, "\nUmask:");
    if (field == nullptr) {
        return kUmaskUnknown;  // a kernel too old to show it
    }
    char *end = nullptr;
    const long mask = std::strtol(field + 7, &end, 8);
    return end != field + 7 && mask >= 0 && mask <= 0777 ? static_cast<int>(mask) : kUmaskUnknown;
}

// The process's umask, read at the first write and again whenever a file
// came out with a mode that it did not foretell (the process changed it).
std::atomic<int> gUmask{kUmaskUnknown - 1};

int KnownUmask() {
    int mask = gUmask.load(std::memory_order_relaxed);
    if (mask < kUmaskUnknown) {
        mask = ReadUmask();
        gUmask.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

void ForgetUmask() { gUmask.store(kUmaskUnknown - 1, std::memory_order_relaxed); }

// Whether a file created with `mode` gets exactly that mode, so that no
// fchmod is needed.
bool CreatedWithMode(mode_t mode) {
    const int mask = KnownUmask();
    return mask != kUmaskUnknown && (mode & ~07777U) == 0 && (mode & 0777U) == mode &&
           (mode & static_cast<mode_t>(mask)) == 0;
}

// A lock is taken and dropped by one thread (a scope of it), so each thread
// can list its own without a lock of their own: its lock file and byte.
using HeldByte = std::pair<std::shared_ptr<LockFile>, std::int64_t>;

std::vector<HeldByte> &HeldFileLocks() {
    thread_local std::vector<HeldByte> held;
    return held;
}

bool HoldsByte(const LockFile *file, std::int64_t byte) {
    const std::vector<HeldByte> &held = HeldFileLocks();
    return std::any_of(held.begin(), held.end(), [&](const HeldByte &one) {
        return one.first.get() == file && one.second == byte;
    });
}

// A child shares its parent's descriptions, and would take its locks as its
// parent's: it drops the lock file its forking thread kept open.
void ForgetKeptLockFileInChild();

// The lock file of the folder this thread holds open for its reads, kept
// between locks, with that folder's identity.
struct KeptLock {
    std::shared_ptr<LockFile> file;
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
};

KeptLock &KeptLockFile() {
    static const bool registered =
        pthread_atfork(nullptr, nullptr, &ForgetKeptLockFileInChild) == 0;
    static_cast<void>(registered);
    thread_local KeptLock kept;
    return kept;
}

void ForgetKeptLockFileInChild() {
    KeptLock &kept = KeptLockFile();
    if (kept.file) {
        kept.file->fd.Close();
    }
    kept = KeptLock();
}

void Keep(const std::shared_ptr<LockFile> &opened, const Folder &folder) {
    struct stat status {};
    KeptLockFile() = fstat(folder.fd(), &status) == 0
                         ? KeptLock{opened, status.st_dev, status.st_ino}
                         : KeptLock();
}

std::shared_ptr<LockFile> WriteLockFileOf(const Folder &folder, LockFileUse use) {
    const KeptLock &kept = KeptLockFile();
    if (kept.file &&
        (use == LockFileUse::kKeptChecked ||
         (use == LockFileUse::kKeep && IsLockFileIn(*kept.file, folder, kWriteLockFile)))) {
        return kept.file;
    }
    std::shared_ptr<LockFile> opened = OpenLockFile(folder, kWriteLockFile);
    if (use != LockFileUse::kOpenNow && opened) {
        Keep(opened, folder);
    }
    return opened;
}

}  // namespace

void RecordOpenFailure(const Folder &folder, std::string_view name, bool folderWanted) {
    const int openErrno = errno;
    struct stat status {};
    if ((openErrno == ELOOP || openErrno == ENOTDIR) && StatInFolder(folder, name, status)) {
        RefuseNotRegular(folder.PathOf(name), status, folderWanted);
        return;
    }
    STANDIN_ERROR(kErrIo);
}

Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.Release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int Descriptor::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Descriptor::Close() noexcept { return close(Release()) == 0; }

bool StatInFolder(const Folder &folder, std::string_view name, struct stat &status) {
    return fstatat(folder.fd(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

LastRead &ThreadLastRead() {
    thread_local LastRead last;
    return last;
}

void RememberRead(std::string_view name, const FileText &file) {
    LastRead &last = ThreadLastRead();
    last.name.assign(name);
    last.status = file.status;
    last.readStart = file.readStart;
    last.text.assign(file.text);
}

// Reads the whole of a regular file opened from the folder, of the size its
// fstat gave, into `text`; false with the error recorded when it is over the
// limit or a read fails.
bool ReadWhole(const Descriptor &fd, const Folder &folder, std::string_view name, off_t limit,
               off_t size, std::string &text) {
    if (size > limit) {
        RefuseTooLarge(folder.PathOf(name), size, limit);
        return false;
    }
    text.clear();
    text.reserve(static_cast<std::size_t>(size));
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            STANDIN_ERROR(kErrIo);
            return false;
        }
        if (got == 0) {
            return true;
        }
        text.append(chunk, static_cast<std::size_t>(got));
        // A file that grows while it is read is held to the limit all the same.
        if (static_cast<off_t>(text.size()) > limit) {
            RefuseTooLarge(folder.PathOf(name), static_cast<off_t>(text.size()), limit);
            return false;
        }
        // A short read that reaches the size fstat gave is the end: no read
        // more is needed to see it (a file that grew meanwhile reads on).
        if (static_cast<std::size_t>(got) < sizeof chunk &&
            static_cast<off_t>(text.size()) == size) {
            return true;
        }
    }
}

}  // namespace

const LastRead &LastReadByThisThread() { return ThreadLastRead(); }

FileText ReadFileText(const Folder &folder, std::string_view name, off_t limit) {
    FileText file;
    file.readStart = Now();
    Descriptor opened(openat(folder.fd(), std::string(name).c_str(), O_RDONLY | kSafeOpen));
    if (!opened.valid()) {
        if (errno == ENOENT) {
            file.outcome = ReadOutcome::kMissing;
        } else {
            RecordOpenFailure(folder, name, false);
        }
        return file;
    }
    const Descriptor fd = KeepRegular(std::move(opened), folder, name, file.status);
    if (fd.valid() && ReadWhole(fd, folder, name, limit, file.status.st_size, file.text)) {
        file.outcome = ReadOutcome::kRead;
        RememberRead(name, file);
    }
    return file;
}

FileView ViewOf(const FileText &file) {
    return FileView{file.outcome, file.text, file.status, file.readStart};
}

std::optional<FileView> ReadIfRegularFile(const Folder &folder, std::string_view name,
                                          off_t limit) {
    FileView file;
    file.readStart = Now();
    const Descriptor fd(openat(folder.fd(), std::string(name).c_str(), O_RDONLY | kSafeOpen));
    if (!fd.valid() || fstat(fd.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
        return std::nullopt;
    }
    // Read where the thread keeps its last read: no copy, and no new buffer
    // while the files it reads are no larger than one it read before.
    LastRead &last = ThreadLastRead();
    last.name.clear();  // no version is remembered until this one is read whole
    if (!ReadWhole(fd, folder, name, limit, file.status.st_size, last.text)) {
        return file;
    }
    last.name.assign(name);
    last.status = file.status;
    last.readStart = file.readStart;
    file.outcome = ReadOutcome::kRead;
    file.text = last.text;
    return file;
}

FileText ReadRootFile(std::string_view relative, off_t limit) {
    const std::size_t slash = relative.rfind('/');
    const std::string_view folderPart =
        slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
    const std::string_view name =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    const std::optional<Folder> folder = Folder::OfRoot(folderPart);
    if (!folder) {
        FileText file;
        if (errno == ENOENT) {
            file.outcome = ReadOutcome::kMissing;
        }
        return file;
    }
    return ReadFileText(*folder, name, limit);
}

Descriptor OpenOrCreateRegular(const Folder &folder, std::string_view name, int flags,
                               struct stat &status) {
    // O_CREAT at once: a file that exists is opened all the same, and a
    // fresh root saves the failing open before each creation.
    Descriptor opened(
        openat(folder.fd(), std::string(name).c_str(), flags | O_CREAT | kSafeOpen, kNewFileMode));
    if (!opened.valid()) {
        RecordOpenFailure(folder, name, false);
        return opened;
    }
    return KeepRegular(std::move(opened), folder, name, status);
}

Descriptor OpenOrCreateRegular(const Folder &folder, std::string_view name, int flags) {
    struct stat status {};
    return OpenOrCreateRegular(folder, name, flags, status);
}

namespace {

// The temporary file's content written, its mode set when its creation did
// not give it, its modification time set to `stamp` when one is given, and
// synced.
bool FillTemporary(int fd, std::string_view content, mode_t mode, bool modeGiven,
                   const timespec *stamp) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               stamp != nullptr ? *stamp : timespec{0, UTIME_OMIT}};
    return (modeGiven || fchmod(fd, mode) == 0) && WriteAll(fd, content) &&
           (stamp == nullptr || futimens(fd, times) == 0) && fsync(fd) == 0;
}

// `trustUmask`: the caller checks the mode of the file in place and mends it,
// so that the creation's mode may stand where the umask foretells it.
bool PutInPlace(const Folder &folder, std::string_view name, std::string_view content, off_t limit,
                mode_t mode, const timespec *stamp, bool trustUmask) {
    if (static_cast<off_t>(content.size()) > limit) {
        RefuseTooLarge(folder.PathOf(name), static_cast<off_t>(content.size()), limit);
        return false;
    }
    const std::string target(name);
    const std::string temporary = TemporaryFileName(name);
    const bool modeGiven = trustUmask && CreatedWithMode(mode);
    Descriptor fd(CreateTemporary(folder, temporary, modeGiven ? mode : kNewFileMode));
    if (!fd.valid()) {
        STANDIN_ERROR(kErrIo);
        return false;
    }
    const bool written = FillTemporary(fd.get(), content, mode, modeGiven, stamp);
    const bool closed = fd.Close();
    if (!written || !closed ||
        renameat(folder.fd(), temporary.c_str(), folder.fd(), target.c_str()) != 0) {
        unlinkat(folder.fd(), temporary.c_str(), 0);
        STANDIN_ERROR(kErrIo);
        return false;
    }
    if (fsync(folder.fd()) != 0) {
        // The new file is in place; only its durability across a power cut is in doubt.
        STANDIN_ERROR(kErrIo);
        return false;
    }
    return true;
}

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file put in place by this process with another mode than it was given
// (the umask changed since it was read): given its mode now, through a
// descriptor, so that no link put there meanwhile is followed.
bool MendMode(const Folder &folder, std::string_view name, mode_t mode) {
    ForgetUmask();
    const Descriptor fd(openat(folder.fd(), std::string(name).c_str(), O_RDONLY | kSafeOpen));
    struct stat status {};
    if (!fd.valid() || fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        fchmod(fd.get(), mode) != 0) {
        STANDIN_ERROR(kErrIo);
        return false;
    }
    return true;
}

}  // namespace

bool ReplaceFileAtomically(const Folder &folder, std::string_view name, std::string_view content,
                           off_t limit) {
    return PutInPlace(folder, name, content, limit, ModeToKeep(folder, name), nullptr, false);
}

PlacedFile ReplaceFileAndStat(const Folder &folder, std::string_view name, std::string_view content,
                              off_t limit, mode_t mode) {
    timespec stamp{};
    clock_gettime(CLOCK_REALTIME, &stamp);
    PlacedFile placed;
    placed.written = PutInPlace(folder, name, content, limit, mode, &stamp, true);
    struct stat status {};
    if (!placed.written || !StatInFolder(folder, name, status) || !S_ISREG(status.st_mode) ||
        !SameTime(status.st_mtim, stamp)) {
        return placed;
    }
    if ((status.st_mode & 07777) != mode) {
        placed.written = MendMode(folder, name, mode);
        return placed;
    }
    placed.status = status;
    return placed;
}

bool LockExclusively(int fd) {
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

std::shared_ptr<LockFile> OpenLockFile(const Folder &folder, std::string_view name) {
    struct stat status {};
    Descriptor fd = OpenOrCreateRegular(folder, name, O_RDWR, status);
    if (!fd.valid()) {
        return nullptr;
    }
    return std::make_shared<LockFile>(LockFile{std::move(fd), status.st_dev, status.st_ino});
}

bool IsLockFileIn(const LockFile &file, const Folder &folder, std::string_view name) {
    struct stat status {};
    return file.fd.valid() && StatInFolder(folder, name, status) && status.st_dev == file.device &&
           status.st_ino == file.inode;
}

bool SetLockByte(const LockFile &file, std::int64_t byte, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(byte);
    range.l_len = 1;
    int done = 0;
    do {
        done = fcntl(file.fd.get(), type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &range);
    } while (done != 0 && errno == EINTR);
    return done == 0;
}

// One stat of the path proves both the folder there (a link, a mount or
// another folder in its place leads to another file or none) and its lock file.
bool FileLock::KeptFileIsAt(const std::string &path, dev_t device, ino_t inode) {
    const KeptLock &kept = KeptLockFile();
    struct stat status {};
    return kept.file && kept.file->fd.valid() && kept.folderDevice == device &&
           kept.folderInode == inode &&
           fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && status.st_dev == kept.file->device &&
           status.st_ino == kept.file->inode;
}

std::optional<FileLock> FileLock::Acquire(const Folder &folder, std::string_view fileName,
                                          LockFileUse use) {
    std::shared_ptr<LockFile> file = WriteLockFileOf(folder, use);
    if (!file) {
        return std::nullopt;
    }
    const std::int64_t byte = LockByte(fileName);
    // A byte two names share is locked once: the thread holds it already.
    if (!HoldsByte(file.get(), byte) && !SetLockByte(*file, byte, F_WRLCK)) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    HeldFileLocks().emplace_back(file, byte);
    return FileLock(std::move(file), byte);
}

FileLock::~FileLock() {
    if (!file_) {
        return;
    }
    std::vector<HeldByte> &held = HeldFileLocks();
    const auto mine = std::find_if(held.begin(), held.end(), [this](const HeldByte &one) {
        return one.first == file_ && one.second == byte_;
    });
    if (mine != held.end()) {
        held.erase(mine);
    }
    if (!HoldsByte(file_.get(), byte_)) {
        SetLockByte(*file_, byte_, F_UNLCK);
    }
}

std::vector<int> FileLock::HeldByThisThread() {
    std::vector<int> fds;
    for (const HeldByte &one : HeldFileLocks()) {
        if (std::find(fds.begin(), fds.end(), one.first->fd.get()) == fds.end()) {
            fds.push_back(one.first->fd.get());
        }
    }
    return fds;
}

}  // namespace tesk::standin
