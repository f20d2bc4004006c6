/*
 * Runs a test body in many forked processes and reads back what they left behind. Children are
 * forked one by one but held at a shared pipe until the parent lets go, then each one's exit
 * status or signal is gathered and handed back for checking. The remaining helpers read a
 * service's list through the platform call and sort journal lines into whole, cut and broken, by
 * their fields and by any second timestamp in them.
 */
#include "load_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

bool AllDigits(const std::string &text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2026-11-01T09:30:00.123456Z", pid, action, target, optional detail.
bool WellFormed(const Lines &fields) {
    constexpr std::size_t kTimeLength = 27;
    // The field count is tested first, and the length before the index, so no access here runs
    // past its end.
    return (fields.size() == 4 || fields.size() == 5) && fields[0].size() == kTimeLength &&
           fields[0][10] == 'T' && fields[0].back() == 'Z' && AllDigits(fields[1]) &&
           !fields[2].empty() && !fields[3].empty();
}

// Whether a time ("2026-11-01T...") begins anywhere after the line's start.
bool HoldsLaterTime(const std::string &line) {
    constexpr std::string_view kShape = "0000-00-00T";
    const auto fits = [&line, kShape](std::size_t at) {
        for (std::size_t i = 0; i < kShape.size(); ++i) {
            const char c = line[at + i];
            const bool digit = c >= '0' && c <= '9';
            if (kShape[i] == '0' ? !digit : c != kShape[i]) {
                return false;
            }
        }
        return true;
    };
    // Starting at 1 skips the line's own time; the bound keeps all 11 characters of the shape
    // inside the line.
    for (std::size_t at = 1; at + kShape.size() <= line.size(); ++at) {
        if (fits(at)) {
            return true;
        }
    }
    return false;
}

// The beginning of a well-formed line: no more fields than one, and no time
// after its start, which would be the next line run into it.
bool IsCutShort(const std::string &line, const Lines &fields) {
    // A fragment "2026-11" with a whole line run into it may have only 4 fields, but the time
    // found at position 7 gives it away.
    return fields.size() <= 5 && !HoldsLaterTime(line);
}

// Blocks a child until the parent closes the write end: every child starts at once.
class StartLine {
public:
    StartLine() {
        if (pipe(fds_) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~StartLine() {
        CloseWriteEnd();
        close(fds_[0]);
    }
    StartLine(const StartLine &) = delete;
    StartLine &operator=(const StartLine &) = delete;

    void WaitInChild() {
        // No byte is ever sent: the read ends at end of file, which comes only once the parent and
        // every child have closed their copies of the write end. A child keeping its own would
        // wait forever.
        CloseWriteEnd();
        char byte = 0;
        while (read(fds_[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Open() { CloseWriteEnd(); }

private:
    void CloseWriteEnd() {
        if (fds_[1] >= 0) {
            close(fds_[1]);
            // Marks the end as closed, so the destructor after Open() does not close a descriptor
            // number that may be in use again.
            fds_[1] = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

ChildEnd EndOf(int index, pid_t pid, int status) {
    if (WIFEXITED(status)) {
        return ChildEnd{index, pid, true, WEXITSTATUS(status)};
    }
    return ChildEnd{index, pid, false, WTERMSIG(status)};
}

// Waits for one child; with `block` false, nullopt while it still runs.
std::optional<ChildEnd> Reap(int index, pid_t pid, bool block) {
    int status = 0;
    for (;;) {
        const pid_t reaped = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (reaped == pid) {
            return EndOf(index, pid, status);
        }
        if (reaped == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            // An error such as ECHILD would repeat forever, so it becomes an end that counts as
            // failed.
            return ChildEnd{index, pid, false, -1};
        }
    }
}

}  // namespace

std::vector<ChildEnd> RunProcesses(int count, const std::function<int(int)> &body,
                                   const std::function<void()> &meanwhile) {
    StartLine start;
    std::vector<pid_t> pids;
    for (int index = 0; index < count; ++index) {
        std::fflush(nullptr);  // nothing buffered is written twice
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed for child " << index;
            // Children forked so far still run and are reaped, so the result may hold fewer than
            // `count` ends.
            break;
        }
        if (pid == 0) {
            start.WaitInChild();
            const int result = body(index);
            std::fflush(nullptr);
            // Skips the destructors and exit handlers copied from the parent, hence the flush by
            // hand. Only the low 8 bits of the result reach the parent: 256 would read as 0.
            _exit(result);
        }
        pids.push_back(pid);
    }
    // Must come before the reaping, or the parent and its children would wait for each other.
    start.Open();
    constexpr auto kPause = std::chrono::milliseconds(100);
    std::vector<std::optional<ChildEnd>> ends(pids.size());
    for (std::size_t index = 0; index < pids.size(); ++index) {
        while (!ends[index]) {
            if (meanwhile) {
                meanwhile();
                std::this_thread::sleep_for(kPause);
            }
            // Blocks only when there is no `meanwhile`; otherwise it polls, and `meanwhile` runs
            // at least once per child, even for one that has already ended.
            ends[index] = Reap(static_cast<int>(index), pids[index], !meanwhile);
        }
    }
    std::vector<ChildEnd> result;
    for (const std::optional<ChildEnd> &end : ends) {
        result.push_back(*end);
    }
    return result;
}

void ExpectAllSucceeded(const std::vector<ChildEnd> &ends) {
    for (const ChildEnd &end : ends) {
        EXPECT_TRUE(end.exited && end.code == 0)
            << "child " << end.index << (end.exited ? " exited with " : " killed by signal ")
            << end.code;
    }
}

Lines ServiceList(const std::string &service, int category) {
    ListOwner list(MakeList({}));
    if (TLIBServicecfgInfoGet(service.c_str(), category, list.handle()) < 0) {
        return {};
    }
    return Entries(list.get());
}

JournalShape VisitJournal(const LoadRoot &root, const std::function<void(const Lines &)> &visit) {
    std::ifstream in(root.Path("journal.log"), std::ios::binary);
    JournalShape shape;
    for (std::string line; std::getline(in, line);) {
        const Lines fields = SplitTabs(line);
        // Reaching end of file here means the last line lacks its newline, so even with all its
        // fields it counts as cut, not whole.
        if (!in.eof() && WellFormed(fields)) {
            ++shape.whole;
            visit(fields);
        } else if (IsCutShort(line, fields)) {
            ++shape.cut;
        } else {
            ADD_FAILURE() << "broken journal line: " << testing::PrintToString(line);
            ++shape.broken;
        }
    }
    return shape;
}

std::string NumberedName(const std::string &prefix, int number) {
    char digits[16];
    // Pads to at least three digits: 7 gives "007", 1234 stays "1234".
    std::snprintf(digits, sizeof digits, "%03d", number);
    return prefix + digits;
}
