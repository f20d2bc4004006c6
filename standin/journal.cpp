#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// A field never breaks the line or the columns: control bytes become '?'.
void AppendField(std::string &line, std::string_view field) {
    line += '\t';
    line += Printable(field);
}

std::string UtcTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    // Formatted by hand: strftime reads the time zone file on every call,
    // which a UTC stamp does not need.
    char text[64];
    static_cast<void>(std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ",
                                    utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                    utc.tm_min, utc.tm_sec, now.tv_nsec / 1000));
    return text;
}

// Whether the file's last line lacks its newline (a writer died in its write).
bool EndsInCutLine(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size == 0) {
        return false;
    }
    char last = '\n';
    return pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

// A link, FIFO or folder planted as journal.log is refused (and logged by
// name), never followed: journal lines go to no other file.
Descriptor OpenJournal() {
    const std::optional<Folder> root = Folder::OfRoot("");
    return root ? OpenOrCreateRegular(*root, "journal.log", O_RDWR | O_APPEND) : Descriptor();
}

void AppendLine(std::string_view action, std::string_view target, std::string_view detail) {
    std::string line = UtcTimestamp();
    AppendField(line, std::to_string(getpid()));
    AppendField(line, action);
    AppendField(line, target);
    if (!detail.empty()) {
        AppendField(line, detail);
    }
    line += '\n';
    const Descriptor fd = OpenJournal();
    if (!fd.valid()) {
        return;
    }
    // One write on an O_APPEND descriptor: lines of concurrent writers never
    // interleave. A process killed in its write can still leave its line cut
    // short, so the writers take turns and end such a line first: every other
    // line stands on its own. Without the lock the line is written all the same.
    if (LockExclusively(fd.get()) && EndsInCutLine(fd.get())) {
        line.insert(0, 1, '\n');
    }
    [[maybe_unused]] const ssize_t written = write(fd.get(), line.data(), line.size());
}  // closing the descriptor gives the lock back

}  // namespace

void Journal(std::string_view action, std::string_view target, std::string_view detail) noexcept {
    // The action succeeded, so its caller's last error stays as it was,
    // whatever refusing a planted journal.log recorded.
    const int code = TLIBCErrGet();
    const int sourceLine = TLIBCErrorGetLine();
    char sourceFile[256] = "";
    static_cast<void>(std::snprintf(sourceFile, sizeof sourceFile, "%s", TLIBCErrorGetFile()));
    try {
        AppendLine(action, target, detail);
    } catch (...) {
        // Out of memory for one line: the action stands, its line is lost.
    }
    TLIBCErrSetEx(code, sourceFile, sourceLine);
}

}  // namespace tesk::standin
