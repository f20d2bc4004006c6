// What the load and fault tests share: a stand-in root of their own, on a
// memory file system where the machine has one, and a way to run many
// processes at once from a test.
//
//     LoadRoot root;
//     root.WriteFile("services/a", "[service]\nstatus = 1\n");
//     const std::vector<ChildEnd> ends = RunProcesses(16, [](int index) {
//         return TLIBServicePauseByReason("a", Reason(index).c_str()) == 0 ? 0 : 1;
//     });
//     ExpectAllSucceeded(ends);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "teskcore.h"

using Lines = std::vector<std::string>;

// A fresh root folder with an empty services/ folder; TESK_ROOT names it for
// the object's lifetime. The folder lies under $TESK_TEST_TMPDIR when that is
// set, else under /dev/shm when it is writable, else under the temporary
// folder: these tests make hundreds of thousands of atomic replacements, and
// on a disk each fsync costs about a millisecond. Locks and renames work the
// same on both.
class LoadRoot {
public:
    LoadRoot();
    ~LoadRoot();
    LoadRoot(const LoadRoot &) = delete;
    LoadRoot &operator=(const LoadRoot &) = delete;

    const std::string &path() const { return path_; }
    std::string Path(const std::string &relative) const { return path_ + "/" + relative; }

    void WriteFile(const std::string &relative, const std::string &text) const;
    std::string ReadFile(const std::string &relative) const;
    // Names in a folder of the root, sorted, dot files included.
    Lines List(const std::string &relativeFolder) const;

private:
    std::string path_;
};

// How one child process ended.
struct ChildEnd {
    int index;
    pid_t pid;
    bool exited;  // false: killed by a signal
    int code;     // exit status, or the signal
};

// Forks `count` children, lets them all start at once, runs `body(index)` in
// each and waits for every one, calling `meanwhile` (when given) every few
// milliseconds until the last has ended. A child exits with its body's
// result (0 for success); it prints its own failures on standard error,
// since assertions in a child do not reach the test. Ends are in index order.
std::vector<ChildEnd> RunProcesses(int count, const std::function<int(int)> &body,
                                   const std::function<void()> &meanwhile = {});

void ExpectAllSucceeded(const std::vector<ChildEnd> &ends);

// The entries of a list, in order.
Lines Entries(const SzList *list);

// Owns a stand-in list.
class ListHolder {
public:
    explicit ListHolder(const Lines &entries = {});
    ~ListHolder() { TLIBCSzListFree(list_); }
    ListHolder(const ListHolder &) = delete;
    ListHolder &operator=(const ListHolder &) = delete;
    SzList *get() const { return list_; }
    SzList **handle() { return &list_; }

private:
    SzList *list_;
};

// A list of a service as the stand-in returns it; empty when the call fails.
Lines ServiceList(const std::string &service, int category);

// What the journal's lines look like.
struct JournalShape {
    int whole = 0;   // a time, a pid, an action, a target, at most one detail
    int cut = 0;     // the beginning of such a line only: its writer died in its write
    int broken = 0;  // anything else, e.g. two lines run together
};

// Hands every whole journal line, split at its tabs, to `visit`, and tells
// the shape of all lines.
JournalShape VisitJournal(const LoadRoot &root, const std::function<void(const Lines &)> &visit);

// Services named "<prefix>000", "<prefix>001", ...
std::string NumberedName(const std::string &prefix, int number);
