// Restart locks: one byte per service of the lock file locks/.restart.lock,
// locked with an open file description lock (F_OFD_SETLKW), so that another
// process asking for the same service's lock waits. Each thread locks through
// a description of its own, so that the kernel sets the threads of one
// process against each other as it sets processes; the table below answers
// what the kernel cannot: which thread holds which lock. A program the
// thread runs gets a copy of its description, so its locks outlive a
// caller that dies meanwhile.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

constexpr int kTake = 1;
constexpr int kGiveBack = -1;

using SharedLockFile = std::shared_ptr<LockFile>;

// The lock file a thread holds open for the root it was opened in. A take
// uses it while one fstatat of its path shows that it is still the file
// there; otherwise it opens the file there now for that take alone, so that
// no file system a hook mounted meanwhile is kept busy.
struct HeldLockFile {
    std::string path;
    SharedLockFile file;
};

HeldLockFile &ThreadLockFile() {
    thread_local HeldLockFile held;
    return held;
}

// locks/ of the root, made only when missing.
std::optional<Folder> LocksFolder() {
    std::optional<Folder> locks = Folder::OfRoot("locks");
    if (locks || errno != ENOENT) {
        return locks;
    }
    if (const std::optional<Folder> root = Folder::OfRoot("")) {
        mkdirat(root->fd(), "locks", 0755);  // made meanwhile by another caller is fine
    }
    locks = Folder::OfRoot("locks");
    if (!locks && errno == ENOENT) {
        STANDIN_ERROR(kErrIo);
    }
    return locks;
}

// Opened without following a link or waiting on a FIFO; nullptr with the
// error recorded.
SharedLockFile OpenRestartLockFile() {
    const std::optional<Folder> locks = LocksFolder();
    return locks ? OpenLockFile(*locks, kRestartLockFile) : nullptr;
}

bool StillAtPath(const LockFile &file, const std::string &path) {
    struct stat status {};
    return file.fd.valid() && fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == file.device && status.st_ino == file.inode;
}

// The lock file for a take by this thread; nullptr with the error recorded.
SharedLockFile LockFileToTake() {
    HeldLockFile &held = ThreadLockFile();
    const std::string path = RootPath("locks/") + kRestartLockFile;
    if (held.file && held.path == path) {
        if (StillAtPath(*held.file, path)) {
            return held.file;
        }
        return OpenRestartLockFile();
    }
    SharedLockFile opened = OpenRestartLockFile();
    if (opened) {
        held = HeldLockFile{path, opened};
    }
    return opened;
}

struct HeldLock {
    SharedLockFile file;  // nullptr while the owner still waits for the byte
    std::int64_t byte = 0;
    std::thread::id owner;
};

// A byte of one description, which two names with one hash may share: it is
// locked by the first take and unlocked by the last give-back.
using ByteOf = std::pair<const LockFile *, std::int64_t>;

class RestartLocks {
public:
    RestartLocks() { pthread_atfork(&LockTable, &UnlockTable, &ForgetInChild); }

    int Take(const std::string &path, std::string_view name) {
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            const auto held = held_.find(path);
            if (held == held_.end()) {
                break;
            }
            if (held->second.owner == std::this_thread::get_id()) {
                return STANDIN_FAIL(kErrLockState);  // would wait for itself
            }
            released_.wait(guard);
        }
        const std::int64_t byte = LockByte(name);
        held_.emplace(path, HeldLock{nullptr, byte, std::this_thread::get_id()});
        guard.unlock();
        SharedLockFile file = LockFileToTake();
        guard.lock();
        if (!file ||
            (++users_[ByteOf(file.get(), byte)] == 1 && !WaitForByte(*file, byte, guard))) {
            Forget(path, file.get(), byte);
            return -1;
        }
        ++heldFds_[{std::this_thread::get_id(), file->fd.get()}];
        held_[path].file = std::move(file);
        return 0;
    }

    bool HeldByThisThread(const std::string &path) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto held = held_.find(path);
        return held != held_.end() && held->second.owner == std::this_thread::get_id();
    }

    // The descriptors alone, not every lock held: a restart by type holds
    // one lock per service it reached while its hooks run.
    std::vector<int> OfThisThread() {
        const std::lock_guard<std::mutex> guard(mutex_);
        const std::thread::id self = std::this_thread::get_id();
        std::vector<int> fds;
        for (auto one = heldFds_.lower_bound({self, std::numeric_limits<int>::min()});
             one != heldFds_.end() && one->first.first == self; ++one) {
            fds.push_back(one->first.second);
        }
        return fds;
    }

    int GiveBack(const std::string &path) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto held = held_.find(path);
        // Only the holder gives a lock back: a give-back by any other thread
        // (one whose take failed, say) must not end the holder's hold.
        if (held == held_.end() || !held->second.file ||
            held->second.owner != std::this_thread::get_id()) {
            return STANDIN_FAIL(kErrLockState);
        }
        const SharedLockFile file = held->second.file;
        const std::int64_t byte = held->second.byte;
        if (users_[ByteOf(file.get(), byte)] == 1) {
            SetLockByte(*file, byte, F_UNLCK);
        }
        Forget(path, file.get(), byte);
        return 0;
    }

private:
    static void LockTable();
    static void UnlockTable();
    // A child shares the parent's descriptions and with them their locks, but
    // owns none of them: it closes its copies (the parent keeps the locks)
    // and starts empty, with descriptions of its own.
    static void ForgetInChild();

    // Waits for the byte without the table's mutex, which other threads need
    // meanwhile.
    static bool WaitForByte(const LockFile &file, std::int64_t byte,
                            std::unique_lock<std::mutex> &guard) {
        guard.unlock();
        const bool locked = SetLockByte(file, byte, F_WRLCK);
        guard.lock();
        if (!locked) {
            STANDIN_ERROR(kErrIo);
        }
        return locked;
    }

    // Drops the table's entry (and the byte's user, when `file` counted one).
    void Forget(const std::string &path, const LockFile *file, std::int64_t byte) {
        if (file != nullptr) {
            const auto users = users_.find(ByteOf(file, byte));
            if (users != users_.end() && --users->second == 0) {
                users_.erase(users);
            }
        }
        const auto held = held_.find(path);
        if (held != held_.end() && held->second.file) {
            const auto fd = heldFds_.find({held->second.owner, held->second.file->fd.get()});
            if (fd != heldFds_.end() && --fd->second == 0) {
                heldFds_.erase(fd);
            }
        }
        if (held != held_.end()) {
            held_.erase(held);
        }
        released_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, HeldLock> held_;
    std::map<ByteOf, int> users_;
    // For each thread, the descriptors its taken locks are held through,
    // with the number of locks held through each.
    std::map<std::pair<std::thread::id, int>, int> heldFds_;
};

RestartLocks &Locks() {
    static RestartLocks locks;
    return locks;
}

void RestartLocks::LockTable() { Locks().mutex_.lock(); }

void RestartLocks::UnlockTable() { Locks().mutex_.unlock(); }

void RestartLocks::ForgetInChild() {
    RestartLocks &locks = Locks();
    for (auto &[path, held] : locks.held_) {
        if (held.file) {
            held.file->fd.Close();
        }
    }
    locks.held_.clear();
    locks.users_.clear();
    locks.heldFds_.clear();
    ThreadLockFile() = HeldLockFile();
    locks.mutex_.unlock();
}

std::string RestartLockPath(const char *name) { return RootPath("locks/") + name; }

// Takes the lock of an existing service; -1 with the error recorded.
int TakeRestartLock(const char *name, const std::string &path) {
    if (!ServiceExists(name)) {
        return -1;
    }
    return Locks().Take(path, name);
}

}  // namespace

namespace tesk::standin {

// No check that the service exists: the control action reads its file under
// the lock and fails there when there is none.
std::optional<ControlLock> ControlLock::Take(const char *name) {
    if (!CheckName(name)) {
        return std::nullopt;
    }
    std::string path = RestartLockPath(name);
    if (Locks().HeldByThisThread(path)) {
        return ControlLock(std::string());
    }
    if (Locks().Take(path, name) != 0) {
        return std::nullopt;
    }
    return ControlLock(std::move(path));
}

std::vector<int> LocksHeldByThisThread() {
    std::vector<int> fds = Locks().OfThisThread();
    const std::vector<int> fileLocks = FileLock::HeldByThisThread();
    fds.insert(fds.end(), fileLocks.begin(), fileLocks.end());
    return fds;
}

ControlLock::ControlLock(ControlLock &&other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

ControlLock::~ControlLock() {
    if (!path_.empty()) {
        Locks().GiveBack(path_);
    }
}

}  // namespace tesk::standin

extern "C" int ServiceRestartLockCtl(const char *name, int op) {
    if ((op != kTake && op != kGiveBack) || !CheckName(name)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const std::string path = RestartLockPath(name);
        const int result = op == kGiveBack ? Locks().GiveBack(path) : TakeRestartLock(name, path);
        if (result == 0) {
            Journal(op == kGiveBack ? "unlock" : "lock", name);
        }
        return result;
    });
}
