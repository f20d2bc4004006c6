// String lists: order, first-equal Find through the hash index, growth that
// replaces the handle, joining that never cuts, and bad handles and indices.
#include <algorithm>
#include <cstring>
#include <random>

#include "standin_root.h"

namespace {

TEST(SzListTest, FindReturnsFirstEqualEntryAsEntriesComeAndGo) {
    ListOwner list(MakeList({"a", "b", "a", "c", "b"}));
    EXPECT_EQ(TLIBCSzListFind(list.get(), "a"), 0);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "b"), 1);
    EXPECT_LT(TLIBCSzListFind(list.get(), "z"), 0);

    ASSERT_EQ(TLIBCSzListRemove(list.get(), 0), 0);  // the first "a" goes, the rest move down
    EXPECT_EQ(Entries(list.get()), (Lines{"b", "a", "c", "b"}));
    EXPECT_EQ(TLIBCSzListFind(list.get(), "a"), 1);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "c"), 2);

    ASSERT_EQ(TLIBCSzListRemove(list.get(), 0), 0);  // the first "b"; the last one remains
    EXPECT_EQ(TLIBCSzListFind(list.get(), "b"), 2);
    ASSERT_NE(TLIBCSzListPop(list.get()), nullptr);  // and now it is gone too
    EXPECT_LT(TLIBCSzListFind(list.get(), "b"), 0);
    EXPECT_EQ(Entries(list.get()), (Lines{"a", "c"}));

    ASSERT_EQ(TLIBCSzListRemoveAll(list.get()), 0);
    EXPECT_EQ(list.get()->count, 0);
    EXPECT_LT(TLIBCSzListFind(list.get(), "a"), 0);
    ASSERT_GE(TLIBCSzListPush(list.handle(), "a"), 0);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "a"), 0);
}

TEST(SzListTest, PopOfALaterDuplicateKeepsTheFirst) {
    ListOwner list(MakeList({"x", "y", "x"}));
    ASSERT_NE(TLIBCSzListPop(list.get()), nullptr);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "x"), 0);
    ASSERT_EQ(TLIBCSzListRemove(list.get(), 1), 0);  // removing the last entry by index
    EXPECT_LT(TLIBCSzListFind(list.get(), "y"), 0);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "x"), 0);
}

// Random pushes, removals, pops and clears against a plain vector: Find must
// always give the model's first index, whatever the history.
TEST(SzListTest, FindAgreesWithAModelOverRandomOperations) {
    std::mt19937 random(20261101);
    ListOwner list(MakeList({}));
    Lines model;
    for (int step = 0; step < 20000; ++step) {
        const std::string word = "w" + std::to_string(random() % 40);
        switch (random() % 10) {
        case 0:
            if (!model.empty()) {
                const int index = static_cast<int>(random() % model.size());
                ASSERT_EQ(TLIBCSzListRemove(list.get(), index), 0);
                model.erase(model.begin() + index);
            }
            break;
        case 1:
            if (!model.empty()) {
                ASSERT_NE(TLIBCSzListPop(list.get()), nullptr);
                model.pop_back();
            }
            break;
        case 2:
            if (random() % 50 == 0) {
                ASSERT_EQ(TLIBCSzListRemoveAll(list.get()), 0);
                model.clear();
            }
            break;
        case 3:
        case 4:
        case 5:
            ASSERT_GE(TLIBCSzListPush(list.handle(), word.c_str()), 0);
            model.push_back(word);
            break;
        default: {
            const auto found = std::find(model.begin(), model.end(), word);
            const int expected = found == model.end() ? -1 : int(found - model.begin());
            const int index = TLIBCSzListFind(list.get(), word.c_str());
            ASSERT_EQ(index < 0 ? -1 : index, expected) << "step " << step;
        }
        }
        ASSERT_EQ(list.get()->count, static_cast<int>(model.size()));
    }
    EXPECT_EQ(Entries(list.get()), model);
}

TEST(SzListTest, GrowthReplacesTheHandleAndKeepsEveryEntry) {
    SzList *list = TLIBCSzListAlloc(1);
    ASSERT_NE(list, nullptr);
    const int initialSize = list->size;
    EXPECT_GE(initialSize, 1);
    SzList *const first = list;
    Lines expected;
    for (int i = 0; i < initialSize; ++i) {
        expected.push_back("e" + std::to_string(i));
        ASSERT_EQ(TLIBCSzListPush(&list, expected.back().c_str()), i);
    }
    EXPECT_EQ(list, first);  // no growth while there is room

    expected.push_back("one more");
    ASSERT_EQ(TLIBCSzListPush(&list, "one more"), initialSize);
    EXPECT_NE(list, first);
    EXPECT_GT(list->size, initialSize);
    EXPECT_EQ(Entries(list), expected);
    EXPECT_EQ(TLIBCSzListFind(list, "e0"), 0);
    EXPECT_EQ(TLIBCSzListFind(list, "one more"), initialSize);
    TLIBCSzListFree(list);
}

TEST(SzListTest, PushCopiesTheString) {
    ListOwner list(MakeList({}));
    std::string text = "original";
    ASSERT_GE(TLIBCSzListPush(list.handle(), text.c_str()), 0);
    text[0] = 'X';
    EXPECT_STREQ(TLIBCSzListGet(list.get(), 0), "original");
}

TEST(SzListTest, FindScalesToManyEntries) {
    ListOwner list(MakeList({}));
    for (int i = 0; i < 100000; ++i) {
        ASSERT_GE(TLIBCSzListPush(list.handle(), ("service-" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_EQ(TLIBCSzListFind(list.get(), "service-99999"), 99999);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "service-0"), 0);
}

struct DumpCase {
    Lines entries;
    const char *separator;
    int size;
    bool fits;
    const char *joined;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const DumpCase &c, std::ostream *out) { *out << c.joined << " in " << c.size; }

class DumpTest : public testing::TestWithParam<DumpCase> {};

TEST_P(DumpTest, JoinsWholeOrFails) {
    const DumpCase &c = GetParam();
    ListOwner list(MakeList(c.entries));
    std::string buffer(static_cast<std::size_t>(c.size) + 8, '#');  // guard bytes after the size
    const int result = TLIBCSzListDump2Str(list.get(), c.separator, buffer.data(), c.size);
    if (c.fits) {
        EXPECT_EQ(result, static_cast<int>(std::strlen(c.joined)) + 1);
        EXPECT_STREQ(buffer.c_str(), c.joined);
    } else {
        EXPECT_LE(result, 0);
        EXPECT_STREQ(buffer.c_str(), "");  // never a list cut short
        EXPECT_EQ(TLIBCErrGet(), 0x0D07);
    }
    EXPECT_EQ(buffer.substr(static_cast<std::size_t>(c.size)), std::string(8, '#'));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpTest,
    testing::Values(DumpCase{{"a", "bc", "d"}, ",", 1024, true, "a,bc,d"},
                    DumpCase{{"a", "bc", "d"}, ",", 7, true, "a,bc,d"},  // exactly fits
                    DumpCase{{"a", "bc", "d"}, ",", 6, false, ""},       // NUL does not fit
                    DumpCase{{"a", "bc", "d"}, ",", 3, false, ""},       // cut inside an entry
                    DumpCase{{"a", "b"}, " | ", 6, true, "a | b"},
                    DumpCase{{"a", "b"}, " | ", 5, false, ""},  // cut inside the separator
                    DumpCase{{}, ",", 1, true, ""},             // empty list: positive
                    DumpCase{{"only"}, ",", 5, true, "only"},
                    DumpCase{{"", ""}, ",", 2, true, ","}));

TEST(SzListTest, LongListDoesNotFitTheLibrarysBuffer) {
    Lines names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("package" + std::to_string(i));
    }
    ListOwner list(MakeList(names));
    char buffer[1024] = {};
    EXPECT_LE(TLIBCSzListDump2Str(list.get(), ",", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(SzListTest, NullHandlesAndBadIndicesFailWithoutCrashing) {
    ListOwner list(MakeList({"a"}));
    SzList *nullList = nullptr;
    char buffer[8];
    const auto expectBad = [](bool failed, const char *what) {
        EXPECT_TRUE(failed) << what;
        EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS) << what;
    };
    expectBad(TLIBCSzListAlloc(-1) == nullptr, "Alloc(-1)");
    expectBad(TLIBCSzListPush(nullptr, "a") < 0, "Push(NULL)");
    expectBad(TLIBCSzListPush(&nullList, "a") < 0, "Push(&NULL)");
    expectBad(TLIBCSzListPush(list.handle(), nullptr) < 0, "Push(list, NULL)");
    expectBad(TLIBCSzListGet(nullptr, 0) == nullptr, "Get(NULL)");
    expectBad(TLIBCSzListGet(list.get(), -1) == nullptr, "Get(-1)");
    expectBad(TLIBCSzListGet(list.get(), 1) == nullptr, "Get(count)");
    expectBad(TLIBCSzListFind(nullptr, "a") < 0, "Find(NULL)");
    expectBad(TLIBCSzListFind(list.get(), nullptr) < 0, "Find(list, NULL)");
    expectBad(TLIBCSzListRemove(nullptr, 0) < 0, "Remove(NULL)");
    expectBad(TLIBCSzListRemove(list.get(), 1) < 0, "Remove(count)");
    expectBad(TLIBCSzListRemove(list.get(), -1) < 0, "Remove(-1)");
    expectBad(TLIBCSzListRemoveAll(nullptr) < 0, "RemoveAll(NULL)");
    expectBad(TLIBCSzListPop(nullptr) == nullptr, "Pop(NULL)");
    expectBad(TLIBCSzListDump2Str(nullptr, ",", buffer, 8) < 0, "Dump2Str(NULL)");
    expectBad(TLIBCSzListDump2Str(list.get(), nullptr, buffer, 8) < 0, "Dump2Str(sep NULL)");
    expectBad(TLIBCSzListDump2Str(list.get(), ",", nullptr, 8) < 0, "Dump2Str(buf NULL)");
    expectBad(TLIBCSzListDump2Str(list.get(), ",", buffer, 0) < 0, "Dump2Str(size 0)");
    TLIBCSzListFree(nullptr);
    EXPECT_EQ(Entries(list.get()), Lines{"a"});  // nothing of it touched the list

    ASSERT_EQ(TLIBCSzListRemoveAll(list.get()), 0);
    EXPECT_EQ(TLIBCSzListPop(list.get()), nullptr);  // empty: nothing removed
}

}  // namespace
