/*
 * Gives tests throwaway folders that do not pile up when a run is killed. The first call of
 * ScratchFolder sweeps the parent folder for unlocked leftovers, then makes and locks a folder for
 * this process; each ScratchRoot is a fresh folder inside it. A root reaches the code under test
 * through the environment variable TESK_ROOT, which the whole process shares, so the root that set
 * it last is the one in force.
 */
#include "scratch_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

fs::path ScratchParent() {
    const char *chosen = std::getenv("TESK_TEST_TMPDIR");
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    if (access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

// The roots of a process lie in a folder of its own, which it holds locked
// (flock, released by the kernel however the process ends) and removes as it
// exits. A process killed first (a test past ctest's time limit) leaves its
// folder unlocked, and the next process that makes a root removes it.
constexpr const char *kOwnerPrefix = "tesk-run-";

// A flock lasts until every copy of the descriptor is closed. O_CLOEXEC keeps a program started by
// a test from holding the lock past its exec, and O_NOFOLLOW refuses a symlink under the folder's
// name.
int OpenFolder(const fs::path &folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void RemoveAbandoned(const fs::path &parent) {
    std::error_code error;
    for (fs::directory_iterator entry(parent, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().rfind(kOwnerPrefix, 0) != 0) {
            continue;
        }
        const int fd = OpenFolder(entry->path());
        // A living owner holds the lock, so the non-blocking attempt fails at once and its folder
        // stays. The lock taken here is kept until the removal is over.
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(entry->path(), ignored);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
}

// Whether `path` is still the folder open as `fd`: another process's sweep
// may have taken it between its making and its lock.
bool StillThere(int fd, const std::string &path) {
    // Device and inode are compared together, since inode numbers are unique only within one file
    // system. A folder already removed fails at lstat.
    struct stat held {};
    struct stat named {};
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

class OwnerFolder {
public:
    OwnerFolder() : pid_(getpid()) {
        const fs::path parent = ScratchParent();
        RemoveAbandoned(parent);
        for (;;) {
            std::string pattern =
                (parent / (kOwnerPrefix + std::to_string(pid_) + "-XXXXXX")).string();
            // mkdtemp writes the chosen name over the X's, so pattern names the real folder from
            // here on.
            if (mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("mkdtemp failed for " + pattern);
            }
            fd_ = OpenFolder(pattern);
            // This lock waits, unlike the sweep's. If a sweep got in first, the wait ends once it
            // has deleted the folder; StillThere then fails and the loop makes another.
            if (fd_ >= 0 && flock(fd_, LOCK_EX) == 0 && StillThere(fd_, pattern)) {
                path_ = pattern;
                return;
            }
            if (fd_ >= 0) {
                close(fd_);
            }
        }
    }
    // A forked child that exits normally leaves its parent's folder alone.
    ~OwnerFolder() {
        if (getpid() == pid_) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
        // Closed after the removal, so the folder stays locked while it is being deleted. In a
        // forked child this closes only its copy, and the parent's lock holds.
        close(fd_);
    }
    OwnerFolder(const OwnerFolder &) = delete;
    OwnerFolder &operator=(const OwnerFolder &) = delete;

    const std::string &path() const { return path_; }

private:
    pid_t pid_;
    int fd_ = -1;
    std::string path_;
};

}  // namespace

const std::string &ScratchFolder() {
    // Built once, on the first call, and destroyed at normal exit. If the constructor throws, the
    // next call tries again.
    static const OwnerFolder owner;
    return owner.path();
}

ScratchRoot::ScratchRoot(const std::string &tag, std::initializer_list<const char *> folders) {
    std::string pattern = (fs::path(ScratchFolder()) / ("tesk-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
    // Only one level is made per entry, so a nested folder needs its parent listed before it:
    // {"a", "a/b"}.
    for (const char *folder : folders) {
        fs::create_directory(Path(folder));
    }
    Use();
}

ScratchRoot::~ScratchRoot() {
    // This clears the variable whichever root it names, so a test that keeps another root must
    // call Use() on it afterwards.
    unsetenv("TESK_ROOT");
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchRoot::Use() const { setenv("TESK_ROOT", path_.c_str(), 1); }

void ScratchRoot::WriteFile(const std::string &relative, const std::string &text) const {
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + relative);
    }
}

// A file that cannot be opened reads as an empty string; use Exists to tell it from an empty file.
std::string ScratchRoot::ReadFile(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchRoot::Exists(const std::string &relative) const { return fs::exists(Path(relative)); }

struct stat ScratchRoot::Stat(const std::string &relative) const {
    struct stat status {};
    if (stat(Path(relative).c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + relative);
    }
    return status;
}

std::vector<std::string> ScratchRoot::List(const std::string &relativeFolder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Path(relativeFolder))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SplitTabs(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab, the count is so large that substr stops at the end of the line.
        // "a\t\tb" gives "a", "" and "b"; an empty line gives one empty field.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}
