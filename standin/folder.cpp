// Folders of the root held open per thread, so that the calls on one root
// do not open its folders again each time.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// Enough for the root, services/ and locks/ of a few roots in turn.
constexpr std::size_t kHeldFolders = 8;

struct HeldFolder {
    std::string path;  // the folder's full path, as the walk found it
    bool isRoot;
    dev_t device;
    ino_t inode;
    Folder folder;
};

std::vector<HeldFolder> &HeldFolders() {
    thread_local std::vector<HeldFolder> folders;
    return folders;
}

// Whether the path still names the folder held open: the root's own path may
// hold links; the name of a folder below it must not be one.
bool StillThere(const HeldFolder &held) {
    struct stat status {};
    return fstatat(AT_FDCWD, held.path.c_str(), &status, held.isRoot ? 0 : AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISDIR(status.st_mode) && status.st_dev == held.device && status.st_ino == held.inode;
}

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
    std::vector<HeldFolder> &held = HeldFolders();
    for (auto entry = held.begin(); entry != held.end(); ++entry) {
        if (entry->path == path) {
            if (StillThere(*entry)) {
                return entry->folder;
            }
            held.erase(entry);
            break;
        }
    }
    std::optional<Folder> folder = Walk(relative);
    struct stat status {};
    if (folder && fstat(folder->fd(), &status) == 0) {
        if (held.size() == kHeldFolders) {
            held.erase(held.begin());
        }
        held.push_back(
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
