// Restart locks: an flock on <root>/locks/<service> per service, so that
// another process asking for the same service's lock waits. Threads of one
// process are ordered by the table below, since a second flock of the same
// process on a new descriptor would wait for itself.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

constexpr int kTake = 1;
constexpr int kGiveBack = -1;

struct HeldLock {
    int fd = -1;  // -1 while the owner is still waiting for the flock
    std::thread::id owner;
};

class RestartLocks {
public:
    RestartLocks() { pthread_atfork(&LockTable, &UnlockTable, &ForgetInChild); }

    int Take(const std::string &path) {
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
        held_.emplace(path, HeldLock{-1, std::this_thread::get_id()});
        guard.unlock();
        const int fd = OpenAndLock(path);
        guard.lock();
        if (fd < 0) {
            held_.erase(path);
            released_.notify_all();
            return -1;
        }
        held_[path].fd = fd;
        return 0;
    }

    bool HeldByThisThread(const std::string &path) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto held = held_.find(path);
        return held != held_.end() && held->second.owner == std::this_thread::get_id();
    }

    std::vector<int> OfThisThread() {
        const std::lock_guard<std::mutex> guard(mutex_);
        std::vector<int> fds;
        for (const auto &[path, held] : held_) {
            if (held.owner == std::this_thread::get_id() && held.fd >= 0) {
                fds.push_back(held.fd);
            }
        }
        return fds;
    }

    int GiveBack(const std::string &path) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto held = held_.find(path);
        // Only the holder gives a lock back: a give-back by any other thread
        // (one whose take failed, say) must not end the holder's hold.
        if (held == held_.end() || held->second.fd < 0 ||
            held->second.owner != std::this_thread::get_id()) {
            return STANDIN_FAIL(kErrLockState);
        }
        flock(held->second.fd, LOCK_UN);
        close(held->second.fd);
        held_.erase(held);
        released_.notify_all();
        return 0;
    }

private:
    static void LockTable();
    static void UnlockTable();
    // A child shares the parent's flocks but owns none of them: it drops its
    // copies of the descriptors (the parent keeps the locks) and starts empty.
    static void ForgetInChild();

    // The lock file of locks/ at the end of `path`, opened without following a link.
    static int OpenAndLock(const std::string &path) {
        const std::optional<Folder> locks = LocksFolder();
        if (!locks) {
            return -1;
        }
        Descriptor fd = OpenOrCreateRegular(*locks, path.substr(path.rfind('/') + 1), O_RDWR);
        if (!fd.valid()) {
            return -1;
        }
        if (!LockExclusively(fd.get())) {
            return STANDIN_FAIL(kErrIo);
        }
        return fd.Release();
    }

    // locks/ of the root, made only when missing: it is there on every call
    // but the first.
    static std::optional<Folder> LocksFolder() {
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

    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, HeldLock> held_;
};

RestartLocks &Locks() {
    static RestartLocks locks;
    return locks;
}

void RestartLocks::LockTable() { Locks().mutex_.lock(); }

void RestartLocks::UnlockTable() { Locks().mutex_.unlock(); }

void RestartLocks::ForgetInChild() {
    RestartLocks &locks = Locks();
    for (const auto &[path, held] : locks.held_) {
        if (held.fd >= 0) {
            close(held.fd);
        }
    }
    locks.held_.clear();
    locks.mutex_.unlock();
}

std::string RestartLockPath(const char *name) { return RootPath("locks/") + name; }

// Takes the lock of an existing service; -1 with the error recorded.
int TakeRestartLock(const char *name, const std::string &path) {
    if (!ServiceExists(name)) {
        return -1;
    }
    return Locks().Take(path);
}

}  // namespace

namespace tesk::standin {

std::optional<ControlLock> ControlLock::Take(const char *name) {
    if (!CheckName(name)) {
        return std::nullopt;
    }
    std::string path = RestartLockPath(name);
    if (Locks().HeldByThisThread(path)) {
        return ControlLock(std::string());
    }
    if (TakeRestartLock(name, path) != 0) {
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
