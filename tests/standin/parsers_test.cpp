// The parsers and editors on text buffers: names, paths, fault lines, edits
// that keep every line a person wrote, and the cache's compact record.
#include <map>
#include <optional>
#include <variant>

#include "parsers.h"
#include "standin_root.h"

namespace {

using namespace tesk::standin;

// Checks the parsers and editors on strings alone, mostly as tables of cases fed to one
// parameterized test each. A parser returns either its result or a ParseError with a line and a
// message. ParseServiceFile yields both a document, which the Set functions edit and FormatIni
// writes out, and a record of the values read. CompactRecord holds the same values and is made
// either from that record or by ParseCompactRecord straight from the text, and the tests require
// the two ways to agree.
struct NameCase {
    // A std::string rather than a char pointer, because one case has a NUL byte in its middle.
    std::string name;
    bool safe;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const NameCase &c, std::ostream *out) { *out << testing::PrintToString(c.name); }

class SafeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(SafeNameTest, AcceptsOnlyNamesThatStayInTheFolder) {
    EXPECT_EQ(IsSafeName(GetParam().name), GetParam().safe) << GetParam().name;
}

// The length limit lies between 255 and 256 bytes. A leading dot, a slash and control bytes,
// including 0x7f, are refused, while spaces, '=' and the high bytes of UTF-8 text are accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeNameTest,
    testing::Values(NameCase{"smb", true}, NameCase{"nfs server", true}, NameCase{"a.b", true},
                    NameCase{"x=y", true}, NameCase{std::string(255, 'n'), true},
                    NameCase{std::string(256, 'n'), false}, NameCase{"", false},
                    NameCase{".", false}, NameCase{"..", false}, NameCase{".hidden", false},
                    NameCase{"a/b", false}, NameCase{"/", false}, NameCase{"a\nb", false},
                    NameCase{"a\tb", false}, NameCase{std::string("a\0b", 3), false},
                    NameCase{"\x7f", false}, NameCase{"caf\xc3\xa9", true}));

struct PathCase {
    const char *path;
    // Holds nullopt where the path is not absolute and must be refused.
    std::optional<std::string> normalized;
};

void PrintTo(const PathCase &c, std::ostream *out) { *out << c.path; }

class NormalizeTest : public testing::TestWithParam<PathCase> {};

// The work is done on the text only; none of these paths has to exist, and links are not looked
// up.
TEST_P(NormalizeTest, FoldsPathsLexically) {
    EXPECT_EQ(NormalizeAbsolutePath(GetParam().path), GetParam().normalized);
}

// A ".." removes the part before it, so "/a/../b" becomes "/b", but it cannot climb above the
// root: "/../.." is "/". Doubled and trailing slashes and single dots vanish.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeTest,
                         testing::Values(PathCase{"/a/b", "/a/b"}, PathCase{"/a//b/", "/a/b"},
                                         PathCase{"/a/./b/.", "/a/b"}, PathCase{"/a/../b", "/b"},
                                         PathCase{"/../..", "/"}, PathCase{"/", "/"},
                                         PathCase{"//", "/"}, PathCase{"/a b/c", "/a b/c"},
                                         PathCase{"a/b", std::nullopt},
                                         PathCase{"", std::nullopt}));

struct FaultCase {
    const char *text;
    // Counted from 1, with comments and blank lines included.
    int line;
};

void PrintTo(const FaultCase &c, std::ostream *out) {
    *out << testing::PrintToString(std::string(c.text));
}

class ServiceFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(ServiceFaultTest, NamesTheLineOfTheFault) {
    const Parsed<ServiceFile> parsed = ParseServiceFile(GetParam().text);
    // Must be an assertion that ends the test, since std::get below throws if the text parsed
    // after all.
    ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
    EXPECT_EQ(std::get<ParseError>(parsed).line, GetParam().line)
        << std::get<ParseError>(parsed).message;
    EXPECT_FALSE(std::get<ParseError>(parsed).message.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceFaultTest,
                         testing::Values(FaultCase{"# c\nstatus = 1\n", 2},
                                         FaultCase{"[service]\nstatus = 1\n\n[bogus]\n", 4},
                                         FaultCase{"[share]\na\n[service]\nstatus = x\n", 4},
                                         FaultCase{"[attributes]\na = 1\nb = 2\na = 3\n", 4},
                                         FaultCase{"[hooks]\nrestart = /x\n[share]\nok\n[share]\n",
                                                   5},
                                         FaultCase{"[service]\n[service\n", 2}));

TEST(ServiceFileTest, EditsKeepEveryCommentAndLine) {
    const std::string text =
        "# top\n"
        "[share]\n"
        "# before\n"
        "a\n"
        "# between\n"
        "b\n"
        "\n"
        "[service]\n"
        "# status follows\n"
        "status = 1\n"
        "\n";
    Parsed<ServiceFile> parsed = ParseServiceFile(text);
    // A reference into the variant, so the edits below work on the parsed document itself and not
    // on a copy.
    ServiceFile &file = std::get<ServiceFile>(parsed);
    // The new entries go in where the first old one stood and the other old ones are removed. Both
    // comments stay, so "# between" now follows all three entries.
    SetServiceList(file.document, "share", {"x", "y", "z"});
    // A key that is already there changes on its own line, below its comment.
    SetServiceValue(file.document, "status", "8");
    // The section has no runkey yet, so the key is added after its last entry and before the blank
    // line that closes the section.
    SetServiceValue(file.document, "runkey", "3");
    // There is no [depend] section, so one is made at the end of the document.
    SetServiceList(file.document, "depend", {"network"});
    EXPECT_EQ(FormatIni(file.document),
              "# top\n"
              "[share]\n"
              "# before\n"
              "x\n"
              "y\n"
              "z\n"
              "# between\n"
              "\n"
              "[service]\n"
              "# status follows\n"
              "status = 8\n"
              "runkey = 3\n"
              "\n"
              "[depend]\n"
              "network\n");
}

// Takes a text through parsing, formatting and parsing again, then looks at the second record, so
// anything lost in the formatted text shows up there.
TEST(ServiceFileTest, FormattedDocumentsParseBackToTheSameRecord) {
    const std::string text =
        "[service]\nsupported = no\nstatus = 2\n[attributes]\nk = v w\n[hooks]\nstop = s\n"
        "[depend]\nb\na\nb\n";
    const ServiceFile first = std::get<ServiceFile>(ParseServiceFile(text));
    const ServiceFile second = std::get<ServiceFile>(ParseServiceFile(FormatIni(first.document)));
    EXPECT_FALSE(second.record.supported);
    EXPECT_EQ(second.record.status, 2);
    EXPECT_EQ(second.record.attributes.at("k"), "v w");
    EXPECT_EQ(second.record.hooks.at(kActionStop), "s");
    // Lists keep their order and their duplicates; they are not treated as sets.
    EXPECT_EQ(second.record.depends, (std::vector<std::string>{"b", "a", "b"}));
    // Formatting the reparsed document gives the same text, so repeated load and save does not
    // make a file drift.
    EXPECT_EQ(FormatIni(second.document), FormatIni(first.document));
}

struct CompactCase {
    const char *name;
    std::string text;
};

void PrintTo(const CompactCase &c, std::ostream *out) { *out << c.name; }

class CompactRecordTest : public testing::TestWithParam<CompactCase> {};

// The cache's compact form answers every question exactly as the parsed
// record does, whatever the record holds and lacks.
TEST_P(CompactRecordTest, AnswersAsTheParsedRecord) {
    const ServiceRecord record = std::get<ServiceFile>(ParseServiceFile(GetParam().text)).record;
    // Built from the record and then asked the same questions, so the record's own values serve as
    // the expected answers.
    const CompactRecord compact(record);
    EXPECT_EQ(compact.supported(), record.supported);
    EXPECT_EQ(compact.overridden(), record.overridden);
    EXPECT_EQ(compact.status(), record.status);
    EXPECT_EQ(compact.runKey(), record.runKey);

    // The map has the same type, comparator included, as the record's attributes, which the
    // comparison below needs.
    std::map<std::string, std::string, std::less<>> attributes;
    for (const auto &[key, value] : compact.Attributes()) {
        attributes.emplace(key, value);
        EXPECT_EQ(compact.Attribute(key), value);
        // The byte just past each value is a NUL, even for an empty value, so the value's data can
        // be used as a C string without copying it.
        EXPECT_EQ(value.data()[value.size()], '\0');
    }
    EXPECT_EQ(attributes, record.attributes);
    EXPECT_EQ(compact.Attribute("no_such_key"), std::nullopt);

    std::map<int, std::string> hooks;
    for (const auto &[action, program] : compact.Hooks()) {
        hooks.emplace(action, program);
    }
    EXPECT_EQ(hooks, record.hooks);
    // The range goes one step past the last action and starts below the first, so numbers that are
    // no action are asked too. These, and actions without a hook, must give nullopt rather than a
    // neighbour's program.
    for (int action = -1; action <= kActionResume + 1; ++action) {
        const auto hook = record.hooks.find(action);
        EXPECT_EQ(compact.Hook(action), hook == record.hooks.end()
                                            ? std::nullopt
                                            : std::optional<std::string_view>(hook->second))
            << "action " << action;
    }

    // Sections that are absent from the text still count: their lists must come back empty from
    // both sides.
    for (const int category : ListCategories()) {
        const std::vector<std::string> &entries = *record.List(category);
        EXPECT_EQ(compact.List(category), entries) << ListSectionName(category);
        for (const std::string &entry : entries) {
            EXPECT_TRUE(compact.ListHolds(category, entry)) << entry;
        }
        EXPECT_FALSE(compact.ListHolds(category, "no such entry"));
    }
    // A category that is not known gives an empty list instead of failing.
    EXPECT_EQ(compact.List(0x4000), std::vector<std::string>{});
}

// The sparse cases leave holes between what is stored: start and resume without the four actions
// between them, or only the last list. An offset that is wrong for an absent part shows up there.
// In "words = a = b" the first '=' divides, so the value is "a = b".
INSTANTIATE_TEST_SUITE_P(
    Cases, CompactRecordTest,
    testing::Values(
        CompactCase{"Empty", ""},
        CompactCase{"Full",
                    "[service]\nsupported = no\nstatus = 8\nrunkey = 3\noverride = yes\n"
                    "[attributes]\nip_sensitive = yes\nempty =\nwords = a = b\n"
                    "[hooks]\nstart = /s\nrestart = hooks/r\nreload = l\nstop = t\n"
                    "pause = p\nresume = u\n"
                    "[volume]\n/mnt/v1\n/mnt/v2\n[share]\nPublic\nMy Share\n[upstart_job]\nj\n"
                    "[pause_reason]\nA\nB\n[depend]\nnet\nnet\n"},
        CompactCase{"HooksApartAndListsWithGaps",
                    "[hooks]\nstart = /first\nresume = /last\n[share]\nOnly\n[depend]\nd\n"},
        CompactCase{"OnlyTheLastList", "[depend]\nx\ny\n"}),
    [](const testing::TestParamInfo<CompactCase> &param) { return param.param.name; });

struct DirectCase {
    const char *name;
    std::string text;
};

void PrintTo(const DirectCase &c, std::ostream *out) { *out << c.name; }

class DirectRecordTest : public testing::TestWithParam<DirectCase> {};

// The record read straight from the text is the one the parsed document
// gives, and a text that does not parse fails with the same line and words:
// the reads that answer from it and the writes that keep the document must
// never see two versions of one file.
TEST_P(DirectRecordTest, MatchesTheParsedDocument) {
    // The same text goes through both parsers; this one's result is the reference for the other.
    const Parsed<ServiceFile> document = ParseServiceFile(GetParam().text);
    const Parsed<CompactRecord> direct = ParseCompactRecord(GetParam().text);
    // Both must agree on whether the text parses before either side is unpacked, because the
    // std::get calls below depend on it.
    ASSERT_EQ(std::holds_alternative<ParseError>(direct),
              std::holds_alternative<ParseError>(document));
    if (const ParseError *fault = std::get_if<ParseError>(&document)) {
        EXPECT_EQ(std::get<ParseError>(direct).line, fault->line);
        EXPECT_EQ(std::get<ParseError>(direct).message, fault->message);
        return;
    }
    // The reference record is turned into compact form first, so both sides are compared through
    // the same accessors.
    const CompactRecord expected(std::get<ServiceFile>(document).record);
    const CompactRecord &got = std::get<CompactRecord>(direct);
    EXPECT_EQ(got.supported(), expected.supported());
    EXPECT_EQ(got.overridden(), expected.overridden());
    EXPECT_EQ(got.status(), expected.status());
    EXPECT_EQ(got.runKey(), expected.runKey());
    // The record keeps its attributes in a sorted map, while the Full case gives them unsorted,
    // with a capital and a high byte among them. The direct parser must arrive at the same result
    // from the order in the text.
    EXPECT_EQ(got.Attributes(), expected.Attributes());
    EXPECT_EQ(got.Hooks(), expected.Hooks());
    for (const int category : ListCategories()) {
        EXPECT_EQ(got.List(category), expected.List(category)) << ListSectionName(category);
    }
}

// Several texts hold two faults, such as a bad status followed by a second status, or a repeated
// attribute followed by a bad value. Both parsers must then pick the same one to report, so a
// change to the order of checks in one of them has to be made in the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectRecordTest,
    testing::Values(
        DirectCase{"Empty", ""}, DirectCase{"OnlyCommentsAndBlanks", "# a\n\n  \t\n# b"},
        DirectCase{"Full",
                   "# top\n[service]\nsupported = no\nstatus = 8\nrunkey = 3\noverride = yes\n"
                   "[attributes]\nzeta = last\nip_sensitive = yes\nempty =\nwords = a = b\n"
                   "Upper = first\n\xc3\xa9 = high byte\n"
                   "[hooks]\nresume = u\nstart = /s\nrestart = hooks/r\nreload = l\nstop = t\n"
                   "pause = p\n"
                   "[depend]\nnet\nnet\n[volume]\n/mnt/v1\n/mnt/v2\n[share]\nPublic\n"
                   "My Share\n[upstart_job]\nj\n[pause_reason]\nA\nB = C\n"},
        DirectCase{"BlanksCommentsCrlfAndNoLastNewline",
                   "\r\n[ service ]\r\n\tstatus\t=\t2 \r\n# c\r\n\n[share]\r\n  Spaced Out  "
                   "\r\n#not an entry\r\n[attributes]\r\nk=v"},
        DirectCase{"EntryBeforeAnySection", "status = 1\n[service]\n"},
        DirectCase{"ControlByteAfterAnotherFault", "[service]\nbogus = 1\n[share]\na\x01\n"},
        DirectCase{"ControlByteInAComment", "[service]\n# a\x7f\n"},
        DirectCase{"UnknownSection", "[service]\nstatus = 1\n[bogus]\n"},
        DirectCase{"UnknownSectionTwice", "[bogus]\n[bogus]\n"},
        DirectCase{"UnknownSectionBeforeATwiceGivenOne", "[bogus]\n[share]\n[share]\n"},
        DirectCase{"SectionTwice", "[share]\na\n[service]\n[share]\nb\n"},
        DirectCase{"HeaderUnclosed", "[service\nstatus = 1\n"}, DirectCase{"HeaderEmpty", "[]\n"},
        DirectCase{"HeaderBlank", "[ ]\n"}, DirectCase{"HeaderWithComment", "[service] # x\n"},
        DirectCase{"EntryWithoutEquals", "[attributes]\njust words\n"},
        DirectCase{"EntryWithoutKey", "[service]\n= 1\n"},
        DirectCase{"ServiceKeyUnknown", "[service]\nstatuss = 1\n"},
        DirectCase{"ServiceKeyTwice", "[service]\nstatus = 1\nstatus = 1\n"},
        DirectCase{"ServiceKeyTwiceAfterABadValue", "[service]\nstatus = x\nstatus = 1\n"},
        DirectCase{"StatusNotANumber", "[service]\nstatus = +1\n"},
        DirectCase{"StatusTooLarge", "[service]\nrunkey = 99999999999\n"},
        DirectCase{"FlagNotYesOrNo", "[service]\nsupported = Yes\n"},
        DirectCase{"AttributeTwice", "[attributes]\nb = 1\na = 2\nb = 3\n"},
        DirectCase{"AttributeTwiceAfterAnotherFault",
                   "[attributes]\na = 1\na = 2\n[service]\nstatus = x\n"},
        DirectCase{"HookUnknownAction", "[hooks]\nrestartt = /x\n"},
        DirectCase{"HookWithoutProgram", "[hooks]\nstop =\n"},
        DirectCase{"HookTwice", "[hooks]\nstop = /a\nstop = /b\n"}),
    [](const testing::TestParamInfo<DirectCase> &param) { return param.param.name; });

struct EntryCase {
    std::string entry;
    bool storable;
};

void PrintTo(const EntryCase &c, std::ostream *out) { *out << testing::PrintToString(c.entry); }

class StorableEntryTest : public testing::TestWithParam<EntryCase> {};

// Whatever is storable reads back as itself from a list section.
TEST_P(StorableEntryTest, StorableEntriesReadBackAsThemselves) {
    // Entries that are not storable end here; what a file would make of them is not tested.
    EXPECT_EQ(IsStorableListEntry(GetParam().entry), GetParam().storable);
    if (!GetParam().storable) {
        return;
    }
    // Empty text is a valid service file, so the list is put into a document that has no sections
    // yet.
    Parsed<ServiceFile> parsed = ParseServiceFile("");
    ServiceFile &file = std::get<ServiceFile>(parsed);
    SetServiceList(file.document, "share", {GetParam().entry});
    const ServiceFile back = std::get<ServiceFile>(ParseServiceFile(FormatIni(file.document)));
    EXPECT_EQ(back.record.shares, std::vector<std::string>{GetParam().entry});
}

// The refused entries would not survive a line of their own: "#a" reads as a comment, "[a]" as a
// section header, and a newline splits the entry in two. In "a#b" and "x]" the same marks stand
// where they have no meaning, so these are accepted.
INSTANTIATE_TEST_SUITE_P(Cases, StorableEntryTest,
                         testing::Values(EntryCase{"Public", true}, EntryCase{"My Share", true},
                                         EntryCase{"a = b", true}, EntryCase{"x]", true},
                                         EntryCase{"a#b", true}, EntryCase{"", false},
                                         EntryCase{" a", false}, EntryCase{"a ", false},
                                         EntryCase{"#a", false}, EntryCase{"[a]", false},
                                         EntryCase{"a\rb", false}, EntryCase{"a\nb", false},
                                         EntryCase{"a\tb", false}));

// A repeated key in a settings group collects its values in file order, unlike in a service file,
// where it is a fault. A group without keys is still present, so it can be told apart from one
// that was never given.
TEST(SettingsParserTest, CollectsRepeatedKeysAndEmptyGroups) {
    const Settings settings = std::get<Settings>(
        ParseSettings("[g]\nk = a\nk = b c\n[empty]\n[platform]\normix = yes\n"));
    EXPECT_EQ(settings.groups.at("g").at("k"), (std::vector<std::string>{"a", "b c"}));
    EXPECT_TRUE(settings.groups.at("empty").empty());
    EXPECT_TRUE(settings.ormix);
    // The flag is not read loosely: "on" is a fault, not another way to say yes.
    EXPECT_TRUE(std::holds_alternative<ParseError>(ParseSettings("[platform]\normix = on\n")));
}

TEST(TableParserTest, RefusesRowsThatCannotBeRead) {
    // The rows fail in turn for a relative path, a second word in the value, a missing '=', an
    // empty value and a repeated path. In the last one "/a" and "/a/" count as the same path.
    for (const char *text :
         {"relative = uuid\n", "/a = two words\n", "/a\n", "/a =\n", "/a = u\n/a/ = v\n"}) {
        EXPECT_TRUE(std::holds_alternative<ParseError>(ParseVolumes(text))) << text;
    }
    // For shares the path stands on the right and must be absolute; a repeated or empty name is
    // refused as well.
    for (const char *text : {"s = relative\n", "s = /a\ns = /b\n", "= /a\n"}) {
        EXPECT_TRUE(std::holds_alternative<ParseError>(ParseShares(text))) << text;
    }
}

TEST(KeyValueParserTest, KeepsEveryLineAndEditsOnlyTheKey) {
    // In this format '#' does not start a comment: "#c" is kept as a line without '='.
    KeyValueFile file = std::get<KeyValueFile>(ParseKeyValue("a=1\r\n#c\nb==2\nlast"));
    EXPECT_EQ(KeyValueGet(file, "a"), "1\r");  // the line is kept as it is
    // The line divides at its first '=', so "b==2" has the key b and the value "=2".
    EXPECT_EQ(KeyValueGet(file, "b"), "=2");
    EXPECT_EQ(KeyValueGet(file, "last"), std::nullopt);
    // The result tells whether the text changed. Setting the same value again gives false, as does
    // removing a key that is not there, so a caller can see that nothing needs writing.
    EXPECT_TRUE(KeyValueSet(file, "b", "3"));
    EXPECT_FALSE(KeyValueSet(file, "b", "3"));
    EXPECT_FALSE(KeyValueRemove(file, "zzz"));
    // Only the line of b differs from the input, apart from the newline added after the last line.
    EXPECT_EQ(FormatKeyValue(file), "a=1\r\n#c\nb=3\nlast\n");
    // The length is passed because the literal would otherwise end at its NUL. A NUL byte makes
    // the whole text unreadable.
    EXPECT_TRUE(std::holds_alternative<ParseError>(ParseKeyValue(std::string("a=\0", 3))));
}

}  // namespace
