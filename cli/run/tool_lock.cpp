#include "run/tool_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <system_error>

namespace teskcli {

namespace {

constexpr mode_t kLockFileMode = 0644;
// As the platform opens files anyone may have planted: never a link, never
// waiting for a writer of a FIFO.
constexpr int kSafeOpen = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// FNV-1a: a short, stable file name for a root path of any length.
std::uint64_t NameHash(const std::string &text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

std::string Hex(std::uint64_t value) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string text(16, '0');
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit, value >>= 4U) {
        *digit = kDigits[value & 0xFU];
    }
    return text;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Why an open lock file may not serve: anything but a regular file, or one
// that another user owns and could hold for ever.
std::optional<std::string> Unfit(int fd) {
    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        return ErrorText(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::string("it is not a regular file");
    }
    if (status.st_uid != geteuid() && status.st_uid != 0) {
        return "it belongs to user " + std::to_string(status.st_uid) +
               ", who could hold it for ever";
    }
    return std::nullopt;
}

bool Lock(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A holder removes the file as it ends, so a lock won on a file that no
// longer stands at the path guards nothing: the caller opens the path anew.
bool StillAtPath(int fd, const std::string &path) {
    struct stat held = {};
    struct stat named = {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string LockPath(const std::optional<std::string> &root) {
    return std::string(kLockFolder) +
           (root ? "/teskservice-root-" + Hex(NameHash(*root)) + ".lock" : "/teskservice.lock");
}

ToolLock::~ToolLock() {
    // Removed while still held, so no run can win a lock on it afterwards
    // without seeing that it is gone; no file is left behind per root.
    if (held_) {
        unlink(path_.c_str());
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

ToolLock::Result ToolLock::Take(const std::string &path, bool noWait, std::string &failure) {
    for (;;) {
        const Result result = TakeOnce(path, noWait, failure);
        if (result != Result::kTaken || StillAtPath(fd_, path)) {
            held_ = result == Result::kTaken;
            path_ = path;
            return result;
        }
        close(fd_);
    }
}

ToolLock::Result ToolLock::TakeOnce(const std::string &path, bool noWait, std::string &failure) {
    fd_ = open(path.c_str(), kSafeOpen, kLockFileMode);
    const std::optional<std::string> unfit =
        fd_ < 0 ? (errno == ELOOP ? "it is a symbolic link" : ErrorText(errno)) : Unfit(fd_);
    if (unfit) {
        failure = "the tool's lock " + path + " cannot be used: " + *unfit +
                  ". Nothing was done; remove it if no run of teskservice is going on.";
        return Result::kRefused;
    }
    if (Lock(fd_, LOCK_EX | LOCK_NB)) {
        return Result::kTaken;
    }
    if (errno != EWOULDBLOCK) {
        failure = "the tool's lock " + path + " cannot be taken: " + ErrorText(errno) +
                  ". Nothing was done.";
        return Result::kRefused;
    }
    if (noWait) {
        failure = "another changing run of teskservice holds the lock " + path +
                  "; nothing was done (--no-wait). Run the command again once it has ended.";
        return Result::kHeldElsewhere;
    }
    std::cerr << "teskservice: waiting for another changing run of teskservice to end (it holds "
              << path << "; --no-wait fails at once instead)" << std::endl;
    if (!Lock(fd_, LOCK_EX)) {
        failure = "the tool's lock " + path + " cannot be taken: " + ErrorText(errno) +
                  ". Nothing was done.";
        return Result::kRefused;
    }
    return Result::kTaken;
}

}  // namespace teskcli
