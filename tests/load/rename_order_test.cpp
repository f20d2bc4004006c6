// A rename of shares by the library alone on the stand-in: the order rules
// of the rewritten lists.
#include <gmock/gmock.h>

#include <cctype>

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

// A test name made of a case's description.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return name;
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
    EXPECT_EQ(root_.ReadFile(std::string("services/") + kService).rfind("# shares of svc\n", 0),
              0u);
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
