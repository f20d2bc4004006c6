// What the stand-in refuses, reported in words: the error code alone would
// not tell a person which file to mend or why a name cannot be stored.
#include <syslog.h>

#include "standin_internal.h"

namespace tesk::standin {

// Returns string literals, so the pointer stays valid after the call. The link case needs a status
// taken without following links, since a followed link shows its target's type.
const char *FileKindWords(mode_t mode) {
    // The mask drops the permission bits: 0100644 becomes 0100000, which is S_IFREG.
    switch (mode & S_IFMT) {
    case S_IFLNK:
        return "a symbolic link";
    case S_IFIFO:
        return "a FIFO";
    case S_IFDIR:
        return "a folder";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFREG:
        return "a regular file";
    default:
        return "an unknown kind of file";
    }
}

// Keeps each log entry on one line: "a\nb" becomes "a?b". An embedded NUL is replaced too, so
// c_str() does not cut the text short, and bytes from 0x80 up pass unchanged, which keeps UTF-8
// names readable.
std::string Printable(std::string_view text) {
    std::string printable(text);
    for (char &c : printable) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test below 0x20
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            c = '?';
        }
    }
    return printable;
}

void RefuseEntry(const char *what, std::string_view entry, std::string_view owner,
                 const char *fault, const char *store) {
    syslog(LOG_ERR, "%s:%d Refused %s [%s] for %s: %s; %s cannot store it, so choose another one.",
           __FILE_NAME__, __LINE__, what, Printable(entry).c_str(), Printable(owner).c_str(), fault,
           store);
    STANDIN_ERROR(ERR_BAD_PARAMETERS);
}

void RefuseNotRegular(const std::string &path, const struct stat &status, bool folderWanted) {
    syslog(LOG_ERR,
           "%s:%d Refused [%s]: it is %s, not %s. The stand-in follows no link and opens only "
           "regular files and folders of its own; put the %s itself at that path.",
           __FILE_NAME__, __LINE__, Printable(path).c_str(), FileKindWords(status.st_mode),
           folderWanted ? "a folder" : "a regular file", folderWanted ? "folder" : "file");
    STANDIN_ERROR(kErrNotRegularFile);
}

void RefuseTooLarge(const std::string &path, off_t size, off_t limit) {
    // The width of off_t depends on the platform, so both sizes are cast to match %lld.
    syslog(LOG_ERR,
           "%s:%d Refused [%s]: %lld bytes is more than the stand-in's limit of %lld bytes for "
           "this file; shorten it (or remove it and write it anew).",
           __FILE_NAME__, __LINE__, Printable(path).c_str(), static_cast<long long>(size),
           static_cast<long long>(limit));
    STANDIN_ERROR(kErrFileTooLarge);
}

// Callers keep the promise logged here: ReadLocked returns nullopt after this call, so no edit or
// write follows.
void ReportMalformed(const std::string &path, int line, std::string_view message) {
    syslog(LOG_ERR,
           "%s:%d Malformed file [%s], line %d: %s. Mend that line; the stand-in does not "
           "use or change the file until then.",
           __FILE_NAME__, __LINE__, Printable(path).c_str(), line, Printable(message).c_str());
    STANDIN_ERROR(kErrMalformedFile);
}

}  // namespace tesk::standin
