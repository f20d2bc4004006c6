// A private stand-in root per test: a fresh folder under the temporary
// folder, TESK_ROOT pointing at it for the length of the test, and helpers to
// write fixtures and read back what the stand-in did.
//
//     class PauseTest : public StandinTest {};
//     TEST_F(PauseTest, PausesOnce) {
//         root().WriteService("a", "[service]\nstatus = 1\n");
//         EXPECT_EQ(TLIBServicePause("a"), 0);
//         EXPECT_EQ(root().ServiceValue("a", "status"), "8");
//     }
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform_list.h"
#include "scratch_root.h"
#include "teskcore.h"

// A scratch root with the folders the stand-in reads (services/, initjobs/,
// hooks/) and what the stand-in tests write and read there.
class StandinRoot : public ScratchRoot {
public:
    StandinRoot() : ScratchRoot("standin", {"services", "initjobs", "hooks"}) {}

    void WriteService(const std::string &name, const std::string &text) const {
        WriteFile("services/" + name, text);
    }
    std::string ReadService(const std::string &name) const { return ReadFile("services/" + name); }

    // An executable shell script at `relative` with `body` after the #! line.
    void WriteScript(const std::string &relative, const std::string &body) const;
    // A script that appends "<tag> <its arguments>" to the root's run.log and
    // exits with `status`.
    void WriteRecordingScript(const std::string &relative, const std::string &tag,
                              int status = 0) const;
    // The lines of run.log, in the order the scripts ran.
    Lines RunLog() const;

    // Journal lines split into their tab-separated fields, without the time
    // and pid columns (checked to be well formed on the way).
    std::vector<Lines> JournalEntries() const;

    // Whether the service's restart lock is held by anyone: a try-lock of its
    // byte of locks/.restart.lock through a description of this call's own.
    bool RestartLockHeld(const std::string &name) const;
};

// Base fixture: a fresh root per test, TESK_ROOT set to it.
class StandinTest : public testing::Test {
protected:
    StandinRoot &root() { return root_; }

private:
    StandinRoot root_;
};

// What a call returned, and the platform error of the thread that made it.
struct CallOutcome {
    int result;
    int error;
    bool operator==(const CallOutcome &) const = default;
};

void PrintTo(const CallOutcome &outcome, std::ostream *out);

// True when a byte arrives on the descriptor within the time.
bool Arrives(int fd, int milliseconds);

// Runs the call on a thread of its own. When it has not returned after a
// generous time it is waiting on the FIFO at `fifo` (a regression): the test
// fails and opens the FIFO once for writing, so that the call gets its end of
// file and returns instead of hanging the test.
CallOutcome CallWithinLimit(const std::function<int()> &call, const std::string &fifo);
