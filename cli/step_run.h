// How a changing subcommand runs through the step layer: refused as a dry
// run when the layer cannot see the library's calls, planned without the
// library's log lines reaching syslog, and, on a terminal, with a progress
// line per step on standard error.
#pragma once

#include <string>
#include <vector>

namespace teskcli {

// The exit status 1 after a line on standard error saying that the dry run
// of `command` is refused because the library's calls to `passing` would
// not reach the layer.
int RefuseDryRun(const std::string &command, const std::vector<std::string> &passing);

// Holds the library's log lines back (neither syslog nor standard error) for
// its lifetime: a plan must not log what it only pretends to do.
class LibraryLogHeld {
public:
    LibraryLogHeld();
    ~LibraryLogHeld();
    LibraryLogHeld(const LibraryLogHeld &) = delete;
    LibraryLogHeld &operator=(const LibraryLogHeld &) = delete;

private:
    int mask_;
};

// More services than this make an operation long enough for a progress line.
inline constexpr std::size_t kHandfulOfServices = 5;

// Whether progress lines go to standard error: a terminal, and no --quiet.
bool ProgressWanted(bool quiet);

// Shows "[12/44] pause netshare" on standard error, a line of its own, as
// each step begins, for as long as the object lives.
class ProgressLines {
public:
    explicit ProgressLines(std::size_t total);
    ~ProgressLines();
    ProgressLines(const ProgressLines &) = delete;
    ProgressLines &operator=(const ProgressLines &) = delete;
};

}  // namespace teskcli
