// The tool's own argument rules: type lists, keywords, names and paths.
#include <gtest/gtest.h>

#include <string>

#include "output/json.h"
#include "run/arguments.h"

namespace {

using teskcli::CheckListItem;
using teskcli::CheckMountPath;
using teskcli::CheckName;
using teskcli::CheckPath;

// Zero can stand for a refusal because the accepted rows all expect at least one type bit, so a
// valid list never looks like a refused one here.
struct MaskCase {
    const char *text;
    unsigned int mask;  // 0: refused
};

class TypeMaskTest : public testing::TestWithParam<MaskCase> {};

// Ties the two results of ParseTypeMask together: a non-zero mask must leave the error empty, and
// a zero mask must fill it. "APP,APP" has to give the APP bit and no error, "APP," has to give 0
// and some text.
TEST_P(TypeMaskTest, ParsesOrRefuses) {
    std::string error;
    EXPECT_EQ(teskcli::ParseTypeMask(GetParam().text, error), GetParam().mask);
    EXPECT_EQ(error.empty(), GetParam().mask != 0) << error;
}

// The accepted rows fix that case is ignored, that ',' and '|' both separate, and that a repeated
// name adds nothing, since bits are combined. The refused rows fix that an empty item fails at the
// start, middle or end, that blanks are not trimmed ("APP "), and that numbers such as "0x10" are
// not read as masks.
INSTANTIATE_TEST_SUITE_P(
    Lists, TypeMaskTest,
    testing::Values(MaskCase{"IP_SENS", SERVICE_TYPE_IP_SENS},
                    MaskCase{"LINK_SENS", SERVICE_TYPE_LINK_SENS},
                    MaskCase{"ip_sens,App", SERVICE_TYPE_IP_SENS | SERVICE_TYPE_APP},
                    MaskCase{"MTU_SENS|hostname_sens|PACKAGE", SERVICE_TYPE_MTU_SENS |
                                                                   SERVICE_TYPE_HOSTNAME_SENS |
                                                                   SERVICE_TYPE_PACKAGE},
                    MaskCase{"APP,APP", SERVICE_TYPE_APP}, MaskCase{"", 0}, MaskCase{"APP,", 0},
                    MaskCase{",APP", 0}, MaskCase{"APP,,IP_SENS", 0}, MaskCase{"APP ", 0},
                    MaskCase{"APPS", 0}, MaskCase{"IP SENS", 0}, MaskCase{"TYPE_UNKNOWN", 0},
                    MaskCase{"0x10", 0}, MaskCase{"APP;IP_SENS", 0}));

// The valid APP in front must not hide the bad second item; the message has to quote FROB itself,
// not the whole list.
TEST(TypeMaskTest, UnknownNameIsNamedAndKnownOnesListed) {
    std::string error;
    teskcli::ParseTypeMask("APP|FROB", error);
    EXPECT_NE(error.find("'FROB'"), std::string::npos) << error;
    // Matches the list of names literally, order and ", " included, so adding, renaming or
    // reordering a type means changing this text too.
    EXPECT_NE(
        error.find("IP_SENS, MTU_SENS, HOSTNAME_SENS, FILE_PROTOCOL, APP, PACKAGE, LINK_SENS"),
        std::string::npos)
        << error;
}

// ParseKeyword returns an optional, so comparing it with a code also fails when nothing was
// matched. One error string serves all calls, which is why it is checked for emptiness before the
// first refused keyword.
TEST(KeywordTest, MatchesInAnyCaseAndNamesTheChoicesOtherwise) {
    std::string error;
    EXPECT_EQ(teskcli::ParseKeyword("Volume", teskcli::kCategories, error), TLIB_SERVICECFG_VOLUME);
    EXPECT_EQ(teskcli::ParseKeyword("OFF", teskcli::kSwitchCodes, error), SERVICE_ONOFF_OFF);
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(teskcli::ParseKeyword("shares", teskcli::kCategories, error).has_value());
    // The choices are listed in table order, joined by '|'; "shares" also shows that a longer word
    // does not match by its beginning.
    EXPECT_NE(error.find("volume|share"), std::string::npos) << error;
    EXPECT_FALSE(teskcli::ParseKeyword("", teskcli::kMapKinds, error).has_value());
}

// Shared by the name, path and mount path suites. The text is a std::string so that rows can build
// long input by repeating a character.
struct TextCase {
    const char *label;
    std::string text;
    bool accepted;
};

// The label becomes part of the test's name, so it must be unique within its suite and hold only
// letters, digits and underscores.
std::string PrintCase(const testing::TestParamInfo<TextCase> &info) { return info.param.label; }

class NameTest : public testing::TestWithParam<TextCase> {};

// CheckName answers with the reason for a refusal, and an empty reason means accepted.
TEST_P(NameTest, FollowsTheNameRule) {
    const std::string reason = CheckName(GetParam().text);
    EXPECT_EQ(reason.empty(), GetParam().accepted) << reason;
}

// Length counts bytes: 255 pass, 256 do not. Only the whole names "." and ".." are refused for
// their dots, so "a..b" and ".hidden" pass. The malformed UTF-8 rows have one reason each: C0 AF
// is a two-byte spelling of '/', ED A0 80 decodes to the surrogate U+D800, and F4 90 80 80 to
// U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    testing::Values(TextCase{"plain", "webadmin", true}, TextCase{"dots_inside", "a..b", true},
                    TextCase{"leading_dot", ".hidden", true},
                    TextCase{"utf8", "Fotos-\xC3\xA4\xE2\x82\xAC", true},
                    TextCase{"longest", std::string(255, 'n'), true},
                    TextCase{"blank_inside", "Team Projects", true}, TextCase{"empty", "", false},
                    TextCase{"too_long", std::string(256, 'n'), false},
                    TextCase{"overlong_64k", std::string(65536, 'n'), false},
                    TextCase{"slash", "a/b", false}, TextCase{"escape", "../etc", false},
                    TextCase{"dot", ".", false}, TextCase{"dotdot", "..", false},
                    TextCase{"equals", "key=value", false}, TextCase{"newline", "a\nb", false},
                    TextCase{"carriage_return", "a\rb", false}, TextCase{"tab", "a\tb", false},
                    TextCase{"delete", "a\x7F", false}, TextCase{"binary", "\x01\x02\x03", false},
                    TextCase{"lone_continuation", "a\x80", false},
                    TextCase{"cut_sequence", "a\xE2\x82", false},
                    TextCase{"overlong_encoding", "\xC0\xAF", false},
                    TextCase{"surrogate", "\xED\xA0\x80", false},
                    TextCase{"past_unicode", "\xF4\x90\x80\x80", false},
                    TextCase{"leading_blank", " web", false},
                    TextCase{"trailing_blank", "web ", false}),
    PrintCase);

// The comma is refused because it separates items in a list; "a/b" shows that the name rule still
// applies underneath.
TEST(ListItemTest, RefusesTheSeparatorOnTopOfTheNameRule) {
    EXPECT_TRUE(CheckListItem("wikibox").empty());
    EXPECT_FALSE(CheckListItem("a,b").empty());
    EXPECT_FALSE(CheckListItem("a/b").empty());
}

class PathTest : public testing::TestWithParam<TextCase> {};

TEST_P(PathTest, FollowsThePathRule) {
    const std::string reason = CheckPath(GetParam().text);
    EXPECT_EQ(reason.empty(), GetParam().accepted) << reason;
}

// The limit is 4095 bytes with the leading slash: "/" plus 4094 passes, "/" plus 4095 does not.
// That row is a single component, so the 255-byte limit for names does not apply inside paths.
// Dots are judged per component, which lets "a..b" and ".x" through.
INSTANTIATE_TEST_SUITE_P(Paths, PathTest,
                         testing::Values(TextCase{"mount_path", "/mnt/VolumeA", true},
                                         TextCase{"deeper", "/mnt/VolumeA/apps/web", true},
                                         TextCase{"trailing_slash", "/mnt/VolumeA/", true},
                                         TextCase{"dots_in_name", "/mnt/a..b/.x", true},
                                         TextCase{"longest", "/" + std::string(4094, 'p'), true},
                                         TextCase{"empty", "", false},
                                         TextCase{"relative", "share/VolumeA", false},
                                         TextCase{"dotdot", "/mnt/VolumeA/../../etc", false},
                                         TextCase{"dot", "/mnt/./VolumeA", false},
                                         TextCase{"ends_in_dotdot", "/mnt/..", false},
                                         TextCase{"too_long", "/" + std::string(4095, 'p'), false},
                                         TextCase{"newline", "/mnt/a\nb", false},
                                         TextCase{"binary", "/\xFF\xFE", false}),
                         PrintCase);

class MountPathTest : public testing::TestWithParam<TextCase> {};

TEST_P(MountPathTest, FollowsThePathRuleWithoutEmptyComponents) {
    const std::string reason = CheckMountPath(GetParam().text);
    EXPECT_EQ(reason.empty(), GetParam().accepted) << reason;
}

// "/" passes although it ends in a slash, since there the slash is the whole path. "/mnt/VolumeA/"
// is accepted by CheckPath and refused here; the dotdot row shows that the path rule still holds.
INSTANTIATE_TEST_SUITE_P(MountPaths, MountPathTest,
                         testing::Values(TextCase{"mount_path", "/mnt/VolumeA", true},
                                         TextCase{"root", "/", true},
                                         TextCase{"trailing_slash", "/mnt/VolumeA/", false},
                                         TextCase{"double_slash", "//mnt/VolumeA", false},
                                         TextCase{"inner_double_slash", "/mnt//VolumeA", false},
                                         TextCase{"dotdot", "/mnt/VolumeA/..", false}),
                         PrintCase);

TEST(MessageTest, ReasonsShowNeitherRawControlBytesNorTheWholeOverlongText) {
    // Each text holds a '/', so it breaks the name rule even apart from its control bytes or its
    // length.
    for (const std::string &bad :
         {std::string("x\ny/z"), std::string(65536, 'q') + "/", std::string("\x01\x02/")}) {
        const std::string reason = CheckName(bad);
        // The second text is 65537 bytes long, so a reason that quoted it in full would go far
        // over this bound.
        EXPECT_LT(reason.size(), 200u);
        EXPECT_EQ(reason.find_first_of("\n\x01\x02"), std::string::npos) << reason;
    }
}

TEST(JsonStringTest, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(teskcli::JsonString("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\u000Ad\\u0001\"");
    // Bytes of a UTF-8 sequence pass through unescaped.
    EXPECT_EQ(teskcli::JsonString("Fotos-\xC3\xA4"), "\"Fotos-\xC3\xA4\"");
}

}  // namespace
