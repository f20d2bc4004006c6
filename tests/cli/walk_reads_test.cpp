// What the read observer notes of a walk: proofs and failures of the walk's
// own thread, by name, over the names the walk was observed with.
#include "platform/walk_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using teskcli::NoteRead;
using teskcli::ReadProof;
using teskcli::WalkReads;
using Strings = std::vector<std::string>;

// Each call's result as its row of the observed calls reads it: only the
// results that no unreadable file gives prove the service readable.
TEST(WalkReadsTest, OnlyAResultThatNeedsTheFileProvesItReadable) {
    struct Case {
        ReadProof proof;
        int result;
        bool proven;
    };
    const Case cases[] = {
        {ReadProof::kPositive, 1, true},    {ReadProof::kPositive, 0, false},
        {ReadProof::kPositive, -1, false},  {ReadProof::kNonNegative, 0, true},
        {ReadProof::kNonNegative, 3, true}, {ReadProof::kNonNegative, -1, false},
        {ReadProof::kExactlyOne, 1, true},  {ReadProof::kExactlyOne, 0, false},
        {ReadProof::kExactlyOne, 2, false}, {ReadProof::kExactlyOne, -1, false},
    };
    const Strings names = {"web"};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.proof)) + " " + std::to_string(c.result));
        WalkReads walk;
        walk.Observe(names, [&] { NoteRead("web", c.proof, c.result); });
        EXPECT_EQ(walk.Unproven(names), c.proven ? Strings{} : names);
    }
}

// Many names in one table, neighbours among them, in the order given; a
// failure stands whatever else was proven; a name the walk's listing does
// not hold changes nothing.
TEST(WalkReadsTest, UnprovenNamesKeepTheirOrderAndAFailureStands) {
    Strings names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("svc" + std::to_string(i));
    }
    WalkReads walk;
    walk.Observe(names, [&] {
        for (int i = 0; i < 1000; ++i) {
            if (i % 100 != 7) {
                NoteRead(names[i].c_str(), ReadProof::kNonNegative, 0);
            }
        }
        NoteRead("svc500", ReadProof::kNonNegative, -1);
        NoteRead("svc500", ReadProof::kNonNegative, 0);
        NoteRead("svc10000", ReadProof::kNonNegative, 0);
        NoteRead(nullptr, ReadProof::kNonNegative, 0);
    });
    Strings expected;
    for (int i = 0; i < 1000; ++i) {
        if (i % 100 == 7 || i == 500) {
            expected.push_back(names[i]);
        }
    }
    EXPECT_EQ(walk.Unproven(names), expected);
}

// The library asks about the services in the listing's order, several
// calls each, and the observer looks first where the last name was found:
// whatever the order of the calls, each is noted for its own name only.
TEST(WalkReadsTest, EachCallIsNotedForItsOwnNameWhateverTheOrder) {
    enum class On { kWalk, kOtherThread };
    struct Call {
        const char *name;
        int result;  // 0 proves the service readable, -1 is a failure
        On on = On::kWalk;
    };
    struct Case {
        const char *what;
        std::vector<Call> calls;
        Strings unproven;
    };
    // "web2" begins with the name before it, "cache" is the last.
    const Strings names = {"db", "web", "web2", "mail", "cache"};
    const Case cases[] = {
        {"the listing's order, three calls each",
         {{"db", 0},
          {"db", 0},
          {"db", 0},
          {"web", 0},
          {"web", 0},
          {"web", 0},
          {"web2", 0},
          {"web2", 0},
          {"web2", 0},
          {"mail", 0},
          {"mail", 0},
          {"mail", 0},
          {"cache", 0},
          {"cache", 0},
          {"cache", 0}},
         {}},
        {"out of order", {{"mail", 0}, {"db", 0}, {"cache", 0}}, {"web", "web2"}},
        {"backwards", {{"cache", 0}, {"mail", 0}, {"web2", 0}, {"web", 0}, {"db", 0}}, {}},
        {"a service skipped", {{"db", 0}, {"web2", 0}, {"mail", 0}}, {"web", "cache"}},
        {"a name asked twice in a row", {{"web", 0}, {"web", 0}}, {"db", "web2", "mail", "cache"}},
        {"a name not in the listing between two that are",
         {{"db", 0}, {"added", 0}, {"web2", 0}},
         {"web", "mail", "cache"}},
        {"a name not in the listing first",
         {{"added", 0}, {"web", 0}},
         {"db", "web2", "mail", "cache"}},
        {"names that only begin like listed ones",
         {{"we", 0}, {"web", 0}, {"web23", 0}, {"ca", 0}},
         {"db", "web2", "mail", "cache"}},
        {"a failure of the name that the one before it begins",
         {{"web", 0}, {"web2", -1}},
         {"db", "web2", "mail", "cache"}},
        {"the last name, then the first",
         {{"cache", 0}, {"cache", 0}, {"db", 0}},
         {"web", "web2", "mail"}},
        {"the last name only", {{"cache", 0}}, {"db", "web", "web2", "mail"}},
        {"a failure after a proof on the same service",
         {{"db", 0}, {"web", 0}, {"web", -1}, {"web", 0}, {"web2", 0}, {"mail", 0}, {"cache", 0}},
         {"web"}},
        {"another thread's calls in the middle of the walk",
         {{"db", 0}, {"web", 0, On::kOtherThread}, {"web2", 0, On::kOtherThread}, {"web2", 0}},
         {"web", "mail", "cache"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WalkReads walk;
        walk.Observe(names, [&] {
            for (const Call &call : c.calls) {
                const auto note = [&] {
                    NoteRead(call.name, ReadProof::kNonNegative, call.result);
                };
                if (call.on == On::kOtherThread) {
                    std::thread(note).join();
                } else {
                    note();
                }
            }
        });
        EXPECT_EQ(walk.Unproven(names), c.unproven);
    }
}

// Walks observed on two threads at once keep their own places: each notes
// only its own calls, whatever the other thread asks meanwhile.
TEST(WalkReadsTest, WalksOnTwoThreadsAtOnceKeepTheirOwnNotes) {
    Strings names;
    for (int i = 0; i < 2000; ++i) {
        names.push_back("svc" + std::to_string(i));
    }
    const auto walkEvery = [&](int step, int first) {
        WalkReads walk;
        walk.Observe(names, [&] {
            for (int i = first; i < 2000; i += step) {
                NoteRead(names[i].c_str(), ReadProof::kNonNegative, 0);
                NoteRead(names[i].c_str(), ReadProof::kNonNegative, 0);
            }
        });
        Strings expected;
        for (int i = 0; i < 2000; ++i) {
            if (i < first || (i - first) % step != 0) {
                expected.push_back(names[i]);
            }
        }
        return walk.Unproven(names) == expected;
    };
    bool evens = false;
    bool odds = false;
    std::thread other([&] { odds = walkEvery(2, 1); });
    evens = walkEvery(2, 0);
    other.join();
    EXPECT_TRUE(evens);
    EXPECT_TRUE(odds);
}

// The tool's own readers call the same symbols on threads of their own, and
// calls made outside the observed run are the tool's: neither proves anything.
TEST(WalkReadsTest, OnlyTheWalksOwnThreadWhileItRunsCounts) {
    const Strings names = {"web", "db"};
    WalkReads walk;
    walk.Observe(names, [&] {
        std::thread reader([] { NoteRead("web", ReadProof::kNonNegative, 0); });
        reader.join();
    });
    NoteRead("db", ReadProof::kNonNegative, 0);
    EXPECT_EQ(walk.Unproven(names), names);
}

// The tool's own reads on the walk's thread prove nothing either; the walk's
// calls after them count again.
TEST(WalkReadsTest, TheToolsOwnReadsOnTheWalksThreadDoNotCount) {
    const Strings names = {"web", "db"};
    WalkReads walk;
    walk.Observe(names, [&] {
        {
            const teskcli::ToolsOwnReads own;
            NoteRead("web", ReadProof::kNonNegative, 0);
        }
        NoteRead("db", ReadProof::kNonNegative, 0);
    });
    EXPECT_EQ(walk.Unproven(names), Strings{"web"});
}

// A walk observed over other names (or none) proves nothing of these.
TEST(WalkReadsTest, NamesOfNoObservedWalkAreAllUnproven) {
    const Strings names = {"web"};
    const Strings copy = names;
    WalkReads walk;
    EXPECT_EQ(walk.Unproven(names), names);
    walk.Observe(copy, [&] { NoteRead("web", ReadProof::kNonNegative, 0); });
    EXPECT_EQ(walk.Unproven(names), names);
    EXPECT_EQ(walk.Unproven(copy), Strings{});
}

}  // namespace
