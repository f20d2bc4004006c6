// Folders of the root held open for the whole process, so that the calls on
// one root do not open its folders again each time.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

struct HeldFolder {
    std::string path;  // the folder's full path, as the walk found it
    bool isRoot;
    dev_t device;
    ino_t inode;
    Folder folder;
};

// Whether the path still names the folder held open: the root's own path may
// hold links; the name of a folder below it must not be one.
bool StillThere(const HeldFolder &held) {
    struct stat status {};
    return fstatat(AT_FDCWD, held.path.c_str(), &status, held.isRoot ? 0 : AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISDIR(status.st_mode) && status.st_dev == held.device && status.st_ino == held.inode;
}

// Shared by the threads (the descriptors are only used with the *at calls,
// which share no offset), so that a process holds a few descriptors however
// many threads it has.
class HeldFolders {
public:
    HeldFolders() { pthread_atfork(&LockAll, &UnlockAll, &UnlockAll); }

    // The folder held for the path while the path still names it.
    std::optional<Folder> Find(const std::string &path) {
        std::shared_ptr<const HeldFolder> held;
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            const auto entry = Entry(path);
            if (entry == folders_.end()) {
                return std::nullopt;
            }
            held = *entry;
        }
        if (StillThere(*held)) {
            return held->folder;
        }
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto entry = Entry(path);
        if (entry != folders_.end() && *entry == held) {
            folders_.erase(entry);
        }
        return std::nullopt;
    }

    void Hold(HeldFolder held) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto entry = Entry(held.path);
        if (entry != folders_.end()) {
            folders_.erase(entry);
        }
        if (folders_.size() == kMostHeld) {
            folders_.erase(folders_.begin());
        }
        folders_.push_back(std::make_shared<const HeldFolder>(std::move(held)));
    }

private:
    // Enough for the root, services/ and locks/ of a few roots in turn.
    static constexpr std::size_t kMostHeld = 8;

    static void LockAll();
    static void UnlockAll();

    std::vector<std::shared_ptr<const HeldFolder>>::iterator Entry(const std::string &path) {
        return std::find_if(folders_.begin(), folders_.end(),
                            [&path](const auto &held) { return held->path == path; });
    }

    std::mutex mutex_;
    std::vector<std::shared_ptr<const HeldFolder>> folders_;
};

HeldFolders &Held() {
    static HeldFolders held;
    return held;
}

// A fork while another thread holds the table would leave the child's copy
// locked for good.
void HeldFolders::LockAll() { Held().mutex_.lock(); }

void HeldFolders::UnlockAll() { Held().mutex_.unlock(); }

}  // namespace

std::optional<Folder> Folder::OfRoot(std::string_view relative) {
    if (relative.find('/') != std::string_view::npos) {
        return Walk(relative);  // a link deeper down would not show in one stat of the path
    }
    std::string path = RootDir();
    if (!relative.empty()) {
        path += '/';
        path += relative;
    }
    if (std::optional<Folder> held = Held().Find(path)) {
        return held;
    }
    std::optional<Folder> folder = Walk(relative);
    struct stat status {};
    if (folder && fstat(folder->fd(), &status) == 0) {
        Held().Hold(
            HeldFolder{std::move(path), relative.empty(), status.st_dev, status.st_ino, *folder});
    }
    return folder;
}

std::optional<Folder> Folder::Walk(std::string_view relative) {
    std::string path = RootDir();
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT) {
            STANDIN_ERROR(kErrIo);
        }
        return std::nullopt;
    }
    Folder folder(std::move(fd), std::move(path));
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string part(relative.substr(0, slash));
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        Descriptor below(
            openat(folder.fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.valid()) {
            if (errno != ENOENT) {
                RecordOpenFailure(folder, part, true);
            }
            return std::nullopt;
        }
        folder = Folder(std::move(below), folder.PathOf(part));
    }
    return folder;
}

std::optional<Folder> Folder::At(const std::string &path) {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    return Folder(std::move(fd), path);
}

std::string Folder::PathOf(std::string_view name) const {
    std::string path = path_;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

}  // namespace tesk::standin
