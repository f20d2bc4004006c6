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
