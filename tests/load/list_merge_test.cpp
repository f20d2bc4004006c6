// The stand-in's write of a list that another writer changed after this
// thread read it, in exact interleavings (a second thread is the other
// writer), and a rename by the library alone, whose order rules a merge must
// not disturb.
#include <gmock/gmock.h>

#include <cctype>
#include <thread>

#include "load_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

constexpr const char *kService = "svc";

void WriteShares(const LoadRoot &root, const Lines &shares) {
    std::string text = "# shares of svc\n[service]\nstatus = 1\n\n[share]\n";
    for (const std::string &share : shares) {
        text += share + "\n";
    }
    root.WriteFile(std::string("services/") + kService, text);
}

// A read and a write back of the service's shares in a thread of its own,
// so that it has no read of this thread's to go by.
void WriteFromAnotherThread(const Lines &shares) {
    std::thread other([&shares]() {
        EXPECT_FALSE(ServiceList(kService, TLIB_SERVICECFG_SHARE).empty());
        const ListHolder list(shares);
        EXPECT_EQ(TLIBServicecfgInfoSet(kService, TLIB_SERVICECFG_SHARE, list.get()), 0);
    });
    other.join();
}

// A test name made of a case's description.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return name;
}

int Write(const Lines &shares) {
    const ListHolder list(shares);
    return TLIBServicecfgInfoSet(kService, TLIB_SERVICECFG_SHARE, list.get());
}

struct InterleavedCase {
    const char *name;
    Lines initial;
    Lines written;  // what this thread writes back after reading `initial`
    Lines other;    // what the other writer wrote in between
    Lines expected;
};

void PrintTo(const InterleavedCase &c, std::ostream *out) { *out << c.name; }

class InterleavedWriteTest : public testing::TestWithParam<InterleavedCase> {
protected:
    LoadRoot root_;
};

// Read, the other writer's read and write, then this thread's write: the end
// is what the two writes give one after the other, this one last.
TEST_P(InterleavedWriteTest, KeepsBothChanges) {
    const InterleavedCase &c = GetParam();
    WriteShares(root_, c.initial);
    ASSERT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), c.initial);
    WriteFromAnotherThread(c.other);
    ASSERT_EQ(Write(c.written), 0);
    EXPECT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), c.expected);
    EXPECT_EQ(root_.ReadFile(std::string("services/") + kService).rfind("# shares of svc\n", 0),
              0u);
}

const InterleavedCase kInterleavedCases[] = {
    {"two renames of different shares",
     {"keep", "A", "B"},
     {"keep", "B", "A2"},
     {"keep", "A", "B2"},
     {"keep", "B2", "A2"}},
    {"a rename onto a name already listed",
     {"Y", "a", "X"},
     {"Y", "a", "Y"},
     {"Y", "X", "b"},
     {"Y", "b", "Y"}},
    {"a rename of a name listed twice",
     {"X", "a", "X"},
     {"a", "Y", "Y"},
     {"X", "X", "b"},
     {"b", "Y", "Y"}},
    {"a rename to the same name moves it to the end",
     {"X", "a"},
     {"a", "X"},
     {"X", "b"},
     {"b", "X"}},
    {"an entry added while another is taken away",
     {"held", "flip"},
     {"held", "flip", "recorded"},
     {"held"},
     {"held", "recorded"}},
    {"an entry both writers added is there once",
     {"held"},
     {"held", "r"},
     {"held", "r"},
     {"held", "r"}},
    {"the same rename made by both is made once",
     {"a", "X", "b"},
     {"a", "b", "Y"},
     {"a", "b", "Y"},
     {"a", "b", "Y"}},
    {"an entry both writers took away stays away",
     {"a", "X", "X"},
     {"a", "X"},
     {"a", "X"},
     {"a", "X"}},
    {"a rename of an entry the other writer took away", {"a", "X"}, {"a", "Y"}, {"a"}, {"a", "Y"}},
    // No order of the two writes gives this; it keeps what each one added.
    {"one share renamed to two names at once keeps both",
     {"a", "X"},
     {"a", "Y"},
     {"a", "Z"},
     {"a", "Z", "Y"}},
    {"the other writer wrote what was there: this write stands as it is",
     {"a", "b", "c"},
     {"c", "b", "a"},
     {"a", "b", "c"},
     {"c", "b", "a"}},
    {"everything taken away while the other writer added", {"a", "b"}, {}, {"a", "b", "c"}, {"c"}},
};

INSTANTIATE_TEST_SUITE_P(Lists, InterleavedWriteTest, testing::ValuesIn(kInterleavedCases),
                         CaseName<InterleavedCase>);

class ListWriteWithoutReadTest : public testing::Test {
protected:
    LoadRoot root_;
};

// A thread that did not read the list replaces it, whatever others wrote.
TEST_F(ListWriteWithoutReadTest, ReplacesTheList) {
    WriteShares(root_, {"a", "b"});
    WriteFromAnotherThread({"a", "b", "c"});
    ASSERT_EQ(Write({"x"}), 0);
    EXPECT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), Lines{"x"});
}

// A read serves the one write that follows it; a second write replaces.
TEST_F(ListWriteWithoutReadTest, AReadServesOneWrite) {
    WriteShares(root_, {"a", "b"});
    ASSERT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), (Lines{"a", "b"}));
    ASSERT_EQ(Write({"a", "b", "c"}), 0);
    WriteFromAnotherThread({"a", "b", "c", "d"});
    ASSERT_EQ(Write({"x"}), 0);
    EXPECT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), Lines{"x"});
}

// A read of another service's or another category's list in between does
// not stand in for the read of this one.
TEST_F(ListWriteWithoutReadTest, AReadOfAnotherListDoesNotCount) {
    WriteShares(root_, {"a", "b"});
    root_.WriteFile("services/second", "[share]\na\n\n[volume]\n/mnt/vol1\n");
    ASSERT_EQ(ServiceList("second", TLIB_SERVICECFG_SHARE), Lines{"a"});
    ASSERT_EQ(ServiceList(kService, TLIB_SERVICECFG_VOLUME), Lines{});
    WriteFromAnotherThread({"a", "b", "c"});
    ASSERT_EQ(Write({"x"}), 0);
    EXPECT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), Lines{"x"});
}

struct RenameCase {
    const char *name;
    Lines initial;
    const char *from;
    const char *to;
    Lines expected;
};

void PrintTo(const RenameCase &c, std::ostream *out) { *out << c.name; }

class RenameOrderTest : public testing::TestWithParam<RenameCase> {
protected:
    void SetUp() override { teskdouble::ClearCapturedLog(); }
    LoadRoot root_;
};

// The library renaming alone: entries it does not match keep their order,
// and the new name stands at the end once for every entry it replaced.
TEST_P(RenameOrderTest, KeepsTheLibrarysOrder) {
    const RenameCase &c = GetParam();
    WriteShares(root_, c.initial);
    ASSERT_EQ(TESKServiceResourceRename(c.from, c.to, TLIB_SERVICECFG_SHARE), 0);
    EXPECT_EQ(ServiceList(kService, TLIB_SERVICECFG_SHARE), c.expected);
    EXPECT_THAT(teskdouble::CapturedLog(), testing::IsEmpty());
}

const RenameCase kRenameCases[] = {
    {"one entry", {"a", "X", "b"}, "X", "Y", {"a", "b", "Y"}},
    {"listed twice", {"X", "a", "X", "b"}, "X", "Y", {"a", "b", "Y", "Y"}},
    {"new name listed already", {"Y", "X", "a"}, "X", "Y", {"Y", "a", "Y"}},
    {"old name is the new name", {"X", "a", "b"}, "X", "X", {"a", "b", "X"}},
    {"other letter case", {"x", "a"}, "X", "Y", {"x", "a"}},
};

INSTANTIATE_TEST_SUITE_P(Renames, RenameOrderTest, testing::ValuesIn(kRenameCases),
                         CaseName<RenameCase>);

}  // namespace
