#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

constexpr mode_t kNewFileMode = 0644;

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded.
    bool Close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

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

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SyncFolder(const std::string &folder) {
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && fsync(fd.get()) == 0;
}

mode_t ModeToKeep(const std::string &path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        return status.st_mode & 07777;
    }
    return kNewFileMode;
}

// Writes the temporary file completely and durably; false leaves it to the caller to remove.
bool FillTemporary(int fd, std::string_view content, mode_t mode) {
    return fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
}

int CreateNew(const std::string &path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
}

// The caller holds the file's lock, so no other writer uses the temporary
// name now: a file of that name was left by a writer that died, and goes.
int CreateTemporary(const std::string &path) {
    const int fd = CreateNew(path);
    if (fd >= 0 || errno != EEXIST || unlink(path.c_str()) != 0) {
        return fd;
    }
    return CreateNew(path);
}

}  // namespace

FileText ReadFileText(const std::string &path) {
    FileText file;
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            file.outcome = ReadOutcome::kMissing;
        } else {
            STANDIN_ERROR(kErrIo);
        }
        return file;
    }
    if (fstat(fd.get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
        STANDIN_ERROR(kErrIo);
        return file;
    }
    file.text.reserve(static_cast<std::size_t>(file.status.st_size));
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            STANDIN_ERROR(kErrIo);
            return file;
        }
        if (got == 0) {
            break;
        }
        file.text.append(chunk, static_cast<std::size_t>(got));
    }
    file.outcome = ReadOutcome::kRead;
    return file;
}

bool ReplaceFileAtomically(const std::string &path, std::string_view content) {
    const std::string folder = FolderOf(path);
    // A dot name, so that listings of the folder (the registry) skip it.
    const std::string temporary = folder + "/." + BaseOf(path) + ".tmp";
    Descriptor fd(CreateTemporary(temporary));
    if (!fd.valid()) {
        STANDIN_ERROR(kErrIo);
        return false;
    }
    const bool written = FillTemporary(fd.get(), content, ModeToKeep(path));
    const bool closed = fd.Close();
    if (!written || !closed || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        STANDIN_ERROR(kErrIo);
        return false;
    }
    if (!SyncFolder(folder)) {
        // The new file is in place; only its durability across a power cut is in doubt.
        STANDIN_ERROR(kErrIo);
        return false;
    }
    return true;
}

std::optional<FileLock> FileLock::Acquire(const std::string &lockPath) {
    // The lock file is there after the first time; opening it without O_CREAT
    // spares the folder's exclusive lock, for which concurrent writers queue.
    int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode);
    }
    if (fd < 0) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        close(fd);
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    return FileLock(fd);
}

FileLock::FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock::~FileLock() {
    if (fd_ >= 0) {
        close(fd_);  // closing the last descriptor gives the flock back
    }
}

}  // namespace tesk::standin
