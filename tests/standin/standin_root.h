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
#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "teskcore.h"

using Lines = std::vector<std::string>;

class StandinRoot {
public:
    StandinRoot();
    ~StandinRoot();
    StandinRoot(const StandinRoot &) = delete;
    StandinRoot &operator=(const StandinRoot &) = delete;

    const std::string &path() const { return path_; }
    std::string Path(const std::string &relative) const { return path_ + "/" + relative; }

    void WriteFile(const std::string &relative, const std::string &text) const;
    std::string ReadFile(const std::string &relative) const;
    bool Exists(const std::string &relative) const;
    struct stat Stat(const std::string &relative) const;
    // Names in a folder of the root, sorted, dot files included.
    Lines List(const std::string &relativeFolder) const;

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

private:
    std::string path_;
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

// Runs the call on a thread of its own. When it has not returned after a
// generous time it is waiting on the FIFO at `fifo` (a regression): the test
// fails and opens the FIFO once for writing, so that the call gets its end of
// file and returns instead of hanging the test.
CallOutcome CallWithinLimit(const std::function<int()> &call, const std::string &fifo);

// The entries of a list, in order.
Lines Entries(const SzList *list);

// A new list holding the entries; the caller frees it.
SzList *MakeList(const Lines &entries);

// Owns a stand-in list for the length of a test.
class ListHolder {
public:
    explicit ListHolder(const Lines &entries = {}) : list_(MakeList(entries)) {}
    ~ListHolder() { TLIBCSzListFree(list_); }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    SzList *get() const { return list_; }
    SzList **handle() { return &list_; }
    Lines entries() const { return Entries(list_); }

private:
    SzList *list_;
};
