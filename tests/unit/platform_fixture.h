// Base fixture of the unit tests: a clean double before each test and the
// generic checks after it.
//
//     class ListByTypeTest : public PlatformTest {};
//     TEST_F(ListByTypeTest, ListsApplications) {
//         platform().AddService("a");
//         SzList *out = NewList({});
//         EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, &out), 1);
//         EXPECT_EQ(Entries(out), Names({"a"}));
//     }
//
// At TearDown it expects that no list allocated through TLIBCSzListAlloc is
// still live (the library frees what it allocates before it returns, and the
// test calls the library only from the test body), that no misuse of the
// platform was seen, that every scripted glob result went back to globfree
// and that every restart lock taken was given back; then it frees the lists
// the test made with NewList. A test that means to leave
// a lock held calls AllowHeldLocks().
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <syslog.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "log_lines.h"
#include "recording_platform.h"
#include "teskservice.h"

using Names = std::vector<std::string>;

class PlatformTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static teskdouble::RecordingPlatform &platform() { return teskdouble::Platform(); }

    // A caller-owned list, freed by the fixture unless the test frees it.
    static SzList *NewList(std::initializer_list<std::string> entries) {
        return platform().NewList(entries);
    }
    static Names Entries(const SzList *list) { return platform().Entries(list); }

    // The list still holds the snapshot's entries in place and exactly
    // `appended` after them.
    static testing::AssertionResult OnlyAppended(const teskdouble::ListSnapshot &before,
                                                 const SzList *current, const Names &appended);

    // The whole captured log as (level, text) pairs, for exact comparison.
    static std::vector<teskdouble::LogLine> Log() { return platform().LogLines(); }
    // One LOG_* level and text, for comparison with Log().
    static teskdouble::LogLine Line(int level, const std::string &text) { return {level, text}; }

    void AllowHeldLocks() { allowHeldLocks_ = true; }

private:
    bool allowHeldLocks_ = false;
};

// The captured log, each line's text without line numbers.
inline std::vector<teskdouble::LogLine> NormalizedLog() {
    return testlog::WithoutLineNumbers(teskdouble::Platform().LogLines());
}

// Prints a journal entry in test failure messages.
namespace teskdouble {
void PrintTo(const Call &call, std::ostream *os);
}  // namespace teskdouble
