// The tool's exit statuses, one table for every command: --help, the manual's
// EXIT STATUS and the runner all take their numbers and words from here.
#pragma once

#include <string>

namespace teskcli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitPartlyDone = 3;
inline constexpr int kExitUnreadable = 4;
inline constexpr int kExitChangesPending = 5;
inline constexpr int kExitLockHeld = 75;
inline constexpr int kExitInterrupted = 130;

struct ExitStatusRow {
    int status;
    const char *words;
};

inline constexpr ExitStatusRow kExitStatuses[] = {
    {kExitDone, "done, or nothing was needed; a question: yes"},
    {kExitRefused,
     "refused before anything was done (an unknown service, a library that refused the call "
     "before its first step), or the output of a command that changes nothing could not be "
     "written; a question: no; check: findings"},
    {kExitUsage,
     "usage error: an unknown subcommand or option, a missing argument or one that breaks its "
     "rule; nothing was handed to the library"},
    {kExitPartlyDone,
     "partly done: a step failed, or the library failed after making steps; the summary names "
     "what failed and what was not reached"},
    {kExitUnreadable,
     "the registry or the platform could not be read, or a service the command concerns "
     "could not be read"},
    {kExitChangesPending, "--dry-run --detailed-exitcode: some step would change something"},
    {kExitLockHeld,
     "another changing run of the tool holds this root's lock and --no-wait was given"},
    {kExitInterrupted, "interrupted; the summary names what was not reached"},
};

// The table as lines for --help: "  0    done, ..." with the words wrapped.
std::string ExitStatusText();

}  // namespace teskcli
