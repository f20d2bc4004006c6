// The folders of the root, opened without following a link below it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "standin_internal.h"

namespace tesk::standin {

std::optional<Folder> Folder::OfRoot(std::string_view relative) {
    // O_NOFOLLOW checks only a path's last name, so a deeper path such as "a/b" has to be opened
    // one folder at a time.
    if (relative.find('/') != std::string_view::npos) {
        return Walk(relative);
    }
    // One open for the root or a folder right below it: O_NOFOLLOW guards the
    // last name, and the names before it are the root's own path, which may
    // hold links.
    std::string path = RootDir();
    if (!relative.empty()) {
        path += '/';
        path += relative;
    }
    // The root itself may be a link, so the flag is left out when no folder below it is named.
    const int noFollow = relative.empty() ? 0 : O_NOFOLLOW;
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC));
    if (fd.valid()) {
        return Folder(std::move(fd), std::move(path));
    }
    const int openErrno = errno;
    struct stat status {};
    if ((openErrno == ELOOP || openErrno == ENOTDIR) && !relative.empty() &&
        lstat(path.c_str(), &status) == 0) {
        RefuseNotRegular(path, status, true);
    } else if (openErrno != ENOENT) {
        STANDIN_ERROR(kErrIo);
    }
    // The calls above may change errno, and ReadRootFile reads ENOENT here as a missing file
    // rather than a failure.
    errno = openErrno;
    return std::nullopt;
}

// Opens each folder relative to the descriptor of the one above, so a link at any level below the
// root is refused.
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
        // For "a/b" the first pass opens "a" and leaves "b"; the second finds no slash, opens "b"
        // and leaves nothing, which ends the loop.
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
        // PathOf runs before the assignment, so it still extends the parent's path.
        folder = Folder(std::move(below), folder.PathOf(part));
    }
    return folder;
}

// Unlike OfRoot, this follows links in the path and records an error for a missing folder too.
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
    // Avoids a doubled slash: "/" and "x" give "/x", "/srv" and "x" give "/srv/x".
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

}  // namespace tesk::standin
