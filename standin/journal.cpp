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
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
}

std::string UtcTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    static_cast<void>(
        std::snprintf(text + length, sizeof text - length, ".%06ldZ", now.tv_nsec / 1000));
    return text;
}

bool LockWhole(int fd) {
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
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

// Without O_CREAT while the journal exists: no writer queues for the root
// folder's exclusive lock.
int OpenJournal() {
    const std::string path = RootPath("journal.log");
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) {
        return fd;
    }
    return open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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
    const int fd = OpenJournal();
    if (fd < 0) {
        return;
    }
    // One write on an O_APPEND descriptor: lines of concurrent writers never
    // interleave. A process killed in its write can still leave its line cut
    // short, so the writers take turns and end such a line first: every other
    // line stands on its own. Without the lock the line is written all the same.
    if (LockWhole(fd) && EndsInCutLine(fd)) {
        line.insert(0, 1, '\n');
    }
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);  // gives the lock back
}

}  // namespace

void Journal(std::string_view action, std::string_view target, std::string_view detail) noexcept {
    try {
        AppendLine(action, target, detail);
    } catch (...) {
        // Out of memory for one line: the action stands, its line is lost.
    }
}

}  // namespace tesk::standin
