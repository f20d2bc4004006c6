// The tool's own lock for its changing runs: two runs that read a list and
// write it back (rename, pause-all --record, ...) would otherwise lose one
// another's updates, since the library's two-call updates take no lock.
// One lock per root where the platform names its root, else one per
// machine; in /run/lock, never inside the root, and removed as the run ends. Dry runs
// take none.
#pragma once

#include <optional>
#include <string>

namespace teskcli {

inline constexpr const char *kLockFolder = "/run/lock";

// The lock file for the platform's root (none: the machine's).
std::string LockPath(const std::optional<std::string> &root);

class ToolLock {
public:
    ToolLock() = default;
    ~ToolLock();
    ToolLock(const ToolLock &) = delete;
    ToolLock &operator=(const ToolLock &) = delete;

    enum class Result { kTaken, kHeldElsewhere, kRefused };

    // Takes the lock at `path`, waiting for another holder unless `noWait`
    // (saying on standard error that it waits). `failure` says in words why
    // it was not taken.
    Result Take(const std::string &path, bool noWait, std::string &failure);

private:
    Result TakeOnce(const std::string &path, bool noWait, std::string &failure);

    int fd_ = -1;
    bool held_ = false;
    std::string path_;
};

}  // namespace teskcli
