// What the load and fault tests share: a stand-in root of their own and a
// way to run many processes at once from a test.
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

#include "platform_list.h"
#include "scratch_root.h"
#include "teskcore.h"

// A scratch root of its own with an empty services/ folder.
class LoadRoot : public ScratchRoot {
public:
    LoadRoot() : ScratchRoot("load") {}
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
