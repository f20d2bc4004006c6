#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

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

// The journal this process appends to, held open between lines: one stat of
// its name per line tells that it is still the file there (not rotated,
// removed, or replaced by a link), and anything else opens the file there
// anew, as the first line of a process does.
struct HeldJournal {
    std::string path;
    Descriptor fd;
    dev_t device = 0;
    ino_t inode = 0;
    off_t endOfOwnLine = -1;  // where this process's last line ended
    pid_t pid = 0;
};

class JournalFile {
public:
    JournalFile() { pthread_atfork(&LockHeld, &UnlockHeld, &ForgetInChild); }

    void Append(std::string line) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const std::optional<off_t> size = LockedSize();
        if (!held_.fd.valid()) {
            return;
        }
        // One write on an O_APPEND descriptor: lines of concurrent writers never
        // interleave. A process killed in its write can still leave its line cut
        // short, so the writers take turns and end such a line first: every other
        // line stands on its own. Without the lock the line is written all the same.
        if (size && EndsInCutLine(*size)) {
            line.insert(0, 1, '\n');
        }
        const ssize_t written = write(held_.fd.get(), line.data(), line.size());
        held_.endOfOwnLine =
            size && written == static_cast<ssize_t>(line.size()) ? *size + written : -1;
        if (size) {
            flock(held_.fd.get(), LOCK_UN);
        }
    }

    pid_t Pid() {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (held_.pid == 0) {
            held_.pid = getpid();
        }
        return held_.pid;
    }

private:
    static void LockHeld();
    static void UnlockHeld();
    // A child shares the parent's open journal and with it the parent's
    // flock, so that they would not take turns: it opens its own.
    static void ForgetInChild();

    // Takes the journal's lock on the file now at its name; the file's size
    // under the lock, or nullopt when the lock could not be taken (the
    // descriptor invalid when there is no journal to write to).
    std::optional<off_t> LockedSize() {
        const std::string path = RootPath("journal.log");
        if (held_.fd.valid() && held_.path == path && LockExclusively(held_.fd.get())) {
            struct stat status {};
            if (fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                status.st_dev == held_.device && status.st_ino == held_.inode) {
                return status.st_size;
            }
            flock(held_.fd.get(), LOCK_UN);
        }
        Reopen(path);
        struct stat status {};
        if (!held_.fd.valid() || !LockExclusively(held_.fd.get())) {
            return std::nullopt;
        }
        if (fstat(held_.fd.get(), &status) != 0) {
            flock(held_.fd.get(), LOCK_UN);
            return std::nullopt;
        }
        return status.st_size;
    }

    // A link, FIFO or folder planted as journal.log is refused (and logged by
    // name), never followed: journal lines go to no other file.
    void Reopen(const std::string &path) {
        held_.fd = Descriptor();
        held_.endOfOwnLine = -1;
        const std::optional<Folder> root = Folder::OfRoot("");
        if (root) {
            held_.fd = OpenOrCreateRegular(*root, "journal.log", O_RDWR | O_APPEND);
        }
        struct stat status {};
        if (held_.fd.valid() && fstat(held_.fd.get(), &status) == 0) {
            held_.path = path;
            held_.device = status.st_dev;
            held_.inode = status.st_ino;
        } else {
            held_.fd = Descriptor();
        }
    }

    // Whether the file's last line lacks its newline (a writer died in its
    // write). The file's end where this process's own last line ended is the
    // end of a whole line.
    bool EndsInCutLine(off_t size) const {
        if (size == 0 || size == held_.endOfOwnLine) {
            return false;
        }
        char last = '\n';
        return pread(held_.fd.get(), &last, 1, size - 1) == 1 && last != '\n';
    }

    std::mutex mutex_;
    HeldJournal held_;
};

JournalFile &TheJournal() {
    static auto *journal = new JournalFile;  // never torn down: a line may come at exit
    return *journal;
}

void JournalFile::LockHeld() { TheJournal().mutex_.lock(); }

void JournalFile::UnlockHeld() { TheJournal().mutex_.unlock(); }

void JournalFile::ForgetInChild() {
    JournalFile &journal = TheJournal();
    journal.held_ = HeldJournal();
    journal.mutex_.unlock();
}

void AppendLine(std::string_view action, std::string_view target, std::string_view detail) {
    std::string line = UtcTimestamp();
    AppendField(line, std::to_string(TheJournal().Pid()));
    AppendField(line, action);
    AppendField(line, target);
    if (!detail.empty()) {
        AppendField(line, detail);
    }
    line += '\n';
    TheJournal().Append(std::move(line));
}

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
