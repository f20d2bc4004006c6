#include "standin_root.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>

#include "dot_files.h"

namespace fs = std::filesystem;

namespace {

// A newline at the end adds no empty line, but one in the middle counts: "a\n\nb\n" gives "a", ""
// and "b".
Lines SplitLines(const std::string &text) {
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

void StandinRoot::WriteScript(const std::string &relative, const std::string &body) const {
    WriteFile(relative, "#!/bin/sh\n" + body);
    fs::permissions(Path(relative), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
}

void StandinRoot::WriteRecordingScript(const std::string &relative, const std::string &tag,
                                       int status) const {
    // The shell expands $* when the script runs, and also anything special in the tag, which
    // stands in double quotes. Appending keeps the lines of earlier runs.
    WriteScript(relative, "echo \"" + tag + " $*\" >> '" + Path("run.log") + "'\nexit " +
                              std::to_string(status) + "\n");
}

Lines StandinRoot::RunLog() const { return SplitLines(ReadFile("run.log")); }

std::vector<Lines> StandinRoot::JournalEntries() const {
    std::vector<Lines> entries;
    for (const std::string &line : SplitLines(ReadFile("journal.log"))) {
        Lines fields = SplitTabs(line);
        EXPECT_GE(fields.size(), 4u) << line;
        EXPECT_THAT(fields[0],
                    testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{6}Z"));
        EXPECT_THAT(fields[1], testing::MatchesRegex("[0-9]+")) << line;
        // Time and pid differ from run to run; without them a test can compare whole entries.
        fields.erase(fields.begin(), fields.begin() + 2);
        entries.push_back(fields);
    }
    return entries;
}

bool StandinRoot::RestartLockHeld(const std::string &name) const {
    // A write lock needs a descriptor open for writing. If the file cannot be opened, the lock
    // counts as not held.
    const int fd = open(Path(std::string("locks/") + tesk::standin::kRestartLockFile).c_str(),
                        O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(tesk::standin::LockByte(name));
    range.l_len = 1;
    // A lock of the open file description conflicts with one taken through another description
    // even in this same process, which a classic per-process lock would not.
    const bool held = fcntl(fd, F_OFD_SETLK, &range) != 0;
    close(fd);  // gives the try's own lock back
    return held;
}

void PrintTo(const CallOutcome &outcome, std::ostream *out) {
    *out << "result " << outcome.result << ", error 0x" << std::hex << outcome.error << std::dec;
}

bool Arrives(int fd, int milliseconds) {
    pollfd waiting{fd, POLLIN, 0};
    // Only polls, so the byte is still there to be read.
    return poll(&waiting, 1, milliseconds) == 1;
}

CallOutcome CallWithinLimit(const std::function<int()> &call, const std::string &fifo) {
    // Far beyond what any call of the stand-in takes.
    constexpr auto kHangLimit = std::chrono::seconds(30);
    // The error state belongs to the thread, so it is read on the thread that made the call.
    std::future<CallOutcome> outcome = std::async(std::launch::async, [&call] {
        const int result = call();
        return CallOutcome{result, TLIBCErrGet()};
    });
    if (outcome.wait_for(kHangLimit) == std::future_status::timeout) {
        ADD_FAILURE() << "the call waited on the FIFO " << fifo;
        // Opening without blocking cannot hang here even if nobody reads the FIFO; closing at once
        // gives a waiting reader its end of file.
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return outcome.get();
}
