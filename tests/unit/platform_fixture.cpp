/*
 * Resets the one shared platform double before a test and inspects what the test left in it
 * afterwards. The checks report through ADD_FAILURE, which does not stop the function, so one test
 * can show several problems. The test's own lists are freed last, whatever the checks found.
 */
#include "platform_fixture.h"

#include <ostream>

namespace {

// Looks the allocating call up in the journal by its sequence number. When the journal no longer
// holds that call, for instance after ClearJournal(), only "list #5" is left to report.
std::string DescribeLeak(int id, int allocationSequence) {
    std::string text = "list #" + std::to_string(id);
    for (const teskdouble::Call &call : teskdouble::Platform().Journal()) {
        if (call.sequence == allocationSequence) {
            return text + " from call " + std::to_string(call.sequence) + " " + call.ToString();
        }
    }
    return text;
}

}  // namespace

void PlatformTest::SetUp() { platform().Reset(); }

void PlatformTest::TearDown() {
    for (const auto &[id, sequence] : platform().LiveLibraryLists()) {
        ADD_FAILURE() << "leaked " << DescribeLeak(id, sequence);
    }
    for (const std::string &misuse : platform().Misuses()) {
        ADD_FAILURE() << "platform misuse: " << misuse;
    }
    if (const int globResults = platform().LiveGlobResults(); globResults != 0) {
        ADD_FAILURE() << globResults << " glob result(s) not given back to globfree";
    }
    if (!allowHeldLocks_) {
        for (const std::string &name : platform().HeldLocks()) {
            ADD_FAILURE() << "restart lock of " << name << " still held";
        }
    }
    platform().FreeTestLists();
}

testing::AssertionResult PlatformTest::OnlyAppended(const teskdouble::ListSnapshot &before,
                                                    const SzList *current, const Names &appended) {
    const auto verdict = platform().OnlyAppended(before, current, appended);
    if (verdict.ok) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << verdict.message;
}

namespace teskdouble {

void PrintTo(const Call &call, std::ostream *os) { *os << call.ToString(); }

}  // namespace teskdouble
