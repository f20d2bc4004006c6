// Empty folders at fixed paths of the machine, private to the test process.
//
// The process moves into a mount namespace of its own (once), with every
// mount private, so that nothing it mounts is seen outside and nothing of
// the machine's own folders changes. A PrivateFolder then puts an empty
// tmpfs at a path for its lifetime; where the path does not exist, the
// nearest existing folder above it is covered by an overlay whose changes
// live in memory, the missing folders are made in that overlay, and the
// tmpfs goes on top. Programs the test starts inherit the namespace.
//
//     privatemount::PrivateFolder scripts("/usr/local/etc/rc.d");
//     if (!scripts.ok()) GTEST_SKIP() << scripts.error();
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace privatemount {

inline std::string SystemError(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

// Empty on success, otherwise why the namespace cannot be had (not root, no
// CAP_SYS_ADMIN, or namespaces switched off). Tried once per process.
inline const std::string &EnterPrivateNamespace() {
    static const std::string failure = []() -> std::string {
        if (unshare(CLONE_NEWNS) != 0) {
            return SystemError(
                "unshare(CLONE_NEWNS) is not permitted here (needs root or "
                "CAP_SYS_ADMIN and mount namespaces)");
        }
        if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
            return SystemError("cannot make the mounts of the private namespace private");
        }
        return "";
    }();
    return failure;
}

class PrivateFolder {
public:
    explicit PrivateFolder(const std::string &path) {
        error_ = EnterPrivateNamespace();
        if (error_.empty()) {
            error_ = Prepare(std::filesystem::path(path).lexically_normal());
        }
    }
    ~PrivateFolder() {
        for (auto mount = mounts_.rbegin(); mount != mounts_.rend(); ++mount) {
            umount2(mount->c_str(), MNT_DETACH);
        }
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

private:
    std::string Prepare(const std::filesystem::path &path) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(path, ignored)) {
            std::filesystem::path existing = path.parent_path();
            while (!std::filesystem::is_directory(existing, ignored)) {
                existing = existing.parent_path();
            }
            std::string failure = OverlayInMemory(existing);
            if (!failure.empty()) {
                return failure;
            }
            std::error_code made;
            std::filesystem::create_directories(path, made);
            if (made) {
                return "cannot make " + path.string() + " in the overlay: " + made.message();
            }
        }
        return Mount("tmpfs", path, "tmpfs", "mode=0755");
    }

    // Covers `folder` with an overlay of itself whose upper layer is a tmpfs;
    // the tmpfs is reachable only through the overlay afterwards.
    std::string OverlayInMemory(const std::filesystem::path &folder) {
        char scratch[] = "/tmp/tesk-overlay-XXXXXX";
        if (mkdtemp(scratch) == nullptr) {
            return SystemError("mkdtemp");
        }
        std::string failure = Mount("tmpfs", scratch, "tmpfs", "mode=0755");
        if (failure.empty()) {
            // Detached below, once the overlay holds it, not at the end.
            mounts_.pop_back();
            const std::string upper = std::string(scratch) + "/upper";
            const std::string work = std::string(scratch) + "/work";
            std::filesystem::create_directory(upper);
            std::filesystem::create_directory(work);
            const std::string options =
                "lowerdir=" + folder.string() + ",upperdir=" + upper + ",workdir=" + work;
            failure = Mount("overlay", folder, "overlay", options.c_str(), 0);
            umount2(scratch, MNT_DETACH);
        }
        rmdir(scratch);
        return failure;
    }

    std::string Mount(const char *source, const std::filesystem::path &target, const char *type,
                      const char *options, unsigned long flags = MS_NOSUID | MS_NODEV) {
        if (mount(source, target.c_str(), type, flags, options) != 0) {
            return SystemError(std::string("cannot mount ") + type + " on " + target.string());
        }
        mounts_.push_back(target.string());
        return "";
    }

    std::vector<std::string> mounts_;
    std::string error_;
};

}  // namespace privatemount
