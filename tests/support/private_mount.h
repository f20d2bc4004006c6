// Empty folders at fixed paths of the machine, private to the test process.
//
// The tests that need the fixed folders run under scripts/sandbox (ctest
// starts them so, see SANDBOXED of tesk_add_gtest_folder): a private mount namespace in
// which /usr is an overlay whose changes live in memory and the fixed folders
// are private. A PrivateFolder puts an empty tmpfs over one such folder (or a
// folder above one) for its lifetime, so that each test starts from nothing
// and what it writes is gone after it. Programs the test starts see the same.
//
//     privatemount::PrivateFolder scripts("/usr/local/etc/rc.d");
//     if (!scripts.ok()) GTEST_SKIP() << scripts.error();
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace privatemount {

// Empty inside the sandbox, otherwise why the fixed folders cannot be had.
inline std::string SandboxError() {
    if (const char *why = std::getenv("TESK_SANDBOX_ERROR")) {
        return std::string("scripts/sandbox: ") + why;
    }
    if (std::getenv("TESK_SANDBOX") == nullptr) {
        return "not run under scripts/sandbox (ctest runs it so; by hand: scripts/sandbox ROOT "
               "-- TEST_PROGRAM)";
    }
    return "";
}

class PrivateFolder {
public:
    explicit PrivateFolder(std::string path) : path_(std::move(path)) {
        error_ = SandboxError();
        if (error_.empty() &&
            mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            error_ =
                "cannot mount a tmpfs on " + path_ + " in the sandbox: " + std::strerror(errno);
        }
    }
    ~PrivateFolder() {
        if (ok()) {
            umount2(path_.c_str(), MNT_DETACH);
        }
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

private:
    std::string path_;
    std::string error_;
};

}  // namespace privatemount
