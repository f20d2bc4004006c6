// Carrying a share's new name over to the services' share lists, on the
// double.
#include <string>
#include <vector>

#include "log_lines.h"
#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

// Gives the rename tests short ways to add a service with shares, to read its stored list back,
// and to see which lists were written.
class RenameTest : public PlatformTest {
protected:
    static void AddShareUser(const std::string &name, std::vector<std::string> shares) {
        platform().AddService(name).List(TLIB_SERVICECFG_SHARE, std::move(shares));
    }
    static Names Shares(const std::string &name) {
        return platform().ListOf(name, TLIB_SERVICECFG_SHARE);
    }
    // The services written, each with the entries it was given.
    static std::vector<std::pair<std::string, Names>> Writes() {
        // Taken from the recorded calls, so a write that the platform refused is included as well.
        // Compare with Shares(), which shows what was really stored.
        std::vector<std::pair<std::string, Names>> writes;
        for (const teskdouble::Call &call : platform().CallsTo("TLIBServicecfgInfoSet")) {
            writes.emplace_back(call.args[0], call.lists.at(2));
        }
        return writes;
    }
    // Line numbers are replaced by N, so the expected texts survive edits to the tested source;
    // Err() builds its lines in the same form.
    static std::vector<LogLine> Log() { return testlog::WithoutLineNumbers(platform().LogLines()); }
    static LogLine Err(const std::string &text) {
        return {LOG_ERR, "service_resource_rename.cpp:N " + text};
    }
};

using Write = std::pair<std::string, Names>;

// One refused call: the three arguments passed and the text of the check expected to fail.
struct BadArgument {
    std::string name;
    const char *oldName;
    const char *newName;
    int category;
    // The condition as it appears in the log, with the null pointer written in its expanded form,
    // so it depends on how the platform's headers define NULL.
    std::string assertion;
};

void PrintTo(const BadArgument &param, std::ostream *os) { *os << param.name; }

class RenameBadArgumentTest : public RenameTest, public testing::WithParamInterface<BadArgument> {};

// Checked in order: with both names null only the old name's line is logged.
INSTANTIATE_TEST_SUITE_P(
    Refused, RenameBadArgumentTest,
    testing::Values(
        BadArgument{"NullOld", nullptr, "pics", TLIB_SERVICECFG_SHARE,
                    "((void *)0) != szOriResource"},
        BadArgument{"NullNew", "docs", nullptr, TLIB_SERVICECFG_SHARE,
                    "((void *)0) != szNewResource"},
        BadArgument{"BothNull", nullptr, nullptr, 3, "((void *)0) != szOriResource"},
        BadArgument{"VolumeCategory", "docs", "pics", TLIB_SERVICECFG_VOLUME,
                    "TLIB_SERVICECFG_SHARE == category"},
        BadArgument{"CategoryZero", "docs", "pics", 0, "TLIB_SERVICECFG_SHARE == category"},
        BadArgument{"CategoryThree", "docs", "pics", 3, "TLIB_SERVICECFG_SHARE == category"}),
    [](const auto &test) { return test.param.name; });

// A refused call must leave exactly one log line and one error record, even where several
// arguments are bad.
TEST_P(RenameBadArgumentTest, LogsTheFailedCheckAndWritesNothing) {
    const BadArgument &argument = GetParam();
    // The service really holds "docs", so a call that went ahead despite the bad argument would
    // change its list.
    AddShareUser("a", {"docs"});

    EXPECT_EQ(TESKServiceResourceRename(argument.oldName, argument.newName, argument.category), -1);

    EXPECT_THAT(Log(), ElementsAre(Err("Invaild Argument (" + argument.assertion + ")=[0]\n")));
    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_resource_rename.cpp");
    EXPECT_GT(platform().ErrorLine(), 0);
    // The journal holds just the recording of the error, which shows that the checks run before
    // the registry is consulted. Adding the service above leaves no entry in it.
    ASSERT_EQ(platform().Journal().size(), 1U);
    EXPECT_EQ(platform().Journal()[0].function, "TLIBCErrSetEx");
    EXPECT_THAT(Shares("a"), ElementsAre("docs"));
}

// Each match is replaced by one copy of the new name at the end; only the
// changed lists are written, each once; the match is exact, case-sensitive
// and on the whole name (a name that the old one begins or ends is another).
TEST_F(RenameTest, RewritesExactlyTheListsThatHoldTheOldName) {
    // The entries are gone through from the last to the first, so copies appended at the end are
    // not visited again. The last "docs" goes and "pics" is appended, "music" stays, then the
    // first "docs" goes the same way: music, pics, pics.
    AddShareUser("twice", {"docs", "music", "docs"});
    // The list holds the new name already, and no duplicate test is made: pics, docs, tv becomes
    // pics, tv, pics.
    AddShareUser("both", {"pics", "docs", "tv"});
    AddShareUser("case", {"Docs", "DOCS"});
    AddShareUser("affixes", {"docs2", "doc", "mydocs", "ocs"});
    AddShareUser("other", {"music"});
    AddShareUser("none", {});

    // Six services are registered but just two hold the exact name, so two writes are expected.
    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_THAT(Writes(), ElementsAre(Write{"twice", {"music", "pics", "pics"}},
                                      Write{"both", {"pics", "tv", "pics"}}));
    EXPECT_THAT(Shares("twice"), ElementsAre("music", "pics", "pics"));
    EXPECT_THAT(Shares("both"), ElementsAre("pics", "tv", "pics"));
    EXPECT_THAT(Shares("case"), ElementsAre("Docs", "DOCS"));
    EXPECT_THAT(Shares("affixes"), ElementsAre("docs2", "doc", "mydocs", "ocs"));
    EXPECT_THAT(Log(), IsEmpty());
}

// One share list serves every service: emptied before each read, and the
// list written is that same list.
TEST_F(RenameTest, ReusesOneShareListForEveryService) {
    AddShareUser("a", {"docs"});
    AddShareUser("b", {"music"});

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);

    const std::vector<teskdouble::Call> calls = platform().CallsTo(
        {"TLIBCSzListRemoveAll", "TLIBServicecfgInfoGet", "TLIBServicecfgInfoSet"});
    // Five calls: empty, read and write for a, then empty and read for b, whose list has no match
    // and so is not written.
    ASSERT_EQ(calls.size(), 5U);
    // The identity of the list is taken from the first call and then required in the other four,
    // without fixing what the double calls it.
    const std::string list = calls[0].args[0];
    EXPECT_THAT(platform().CallTexts(
                    {"TLIBCSzListRemoveAll", "TLIBServicecfgInfoGet", "TLIBServicecfgInfoSet"}),
                ElementsAre("TLIBCSzListRemoveAll(" + list + ")",
                            "TLIBServicecfgInfoGet(a, 2, &" + list + ")",
                            "TLIBServicecfgInfoSet(a, 2, " + list + ")",
                            "TLIBCSzListRemoveAll(" + list + ")",
                            "TLIBServicecfgInfoGet(b, 2, &" + list + ")"));
}

// Equal names get no shortcut: the match is removed and appended, so docs, music turns into music,
// docs and is written although the set of shares is unchanged.
TEST_F(RenameTest, SameOldAndNewNameMovesTheMatchToTheEndAndWrites) {
    AddShareUser("a", {"docs", "music"});

    EXPECT_EQ(TESKServiceResourceRename("docs", "docs", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_THAT(Writes(), ElementsAre(Write{"a", {"music", "docs"}}));
}

TEST_F(RenameTest, NoServiceListingTheOldNameWritesNothing) {
    for (const bool emptyRegistry : {true, false}) {
        SCOPED_TRACE(emptyRegistry ? "empty registry" : "no user");
        // The first pass runs on the empty registry; the service added here exists in the second
        // pass alone.
        if (!emptyRegistry) {
            AddShareUser("a", {"music"});
        }
        EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);
        EXPECT_THAT(Writes(), IsEmpty());
    }
}

// Services are independent of each other: b keeps "docs" after its failed write, c is still
// handled, and the result stays 0. The log line is then the only sign of the failure.
TEST_F(RenameTest, FailedWriteForTheSecondOfThreeIsLoggedAndTheOthersAreWritten) {
    AddShareUser("a", {"docs"});
    AddShareUser("b", {"docs"});
    AddShareUser("c", {"docs"});
    platform().Fail("TLIBServicecfgInfoSet").WithArg(0, "b");

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);

    // Three attempts are counted, the refused one among them.
    EXPECT_EQ(Writes().size(), 3U);
    EXPECT_THAT(Shares("a"), ElementsAre("pics"));
    EXPECT_THAT(Shares("b"), ElementsAre("docs"));
    EXPECT_THAT(Shares("c"), ElementsAre("pics"));
    EXPECT_THAT(Log(), ElementsAre(Err("Failed to rename resource [docs] to [pics] for [b]\n")));
}

// A failed read is treated more quietly than a failed write: a is passed over without a log line,
// b is still renamed, and the call succeeds.
TEST_F(RenameTest, UnreadableShareListIsSkippedSilently) {
    AddShareUser("a", {"docs"});
    AddShareUser("b", {"docs"});
    platform().Fail("TLIBServicecfgInfoGet").WithArg(0, "a");

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_THAT(Writes(), ElementsAre(Write{"b", {"pics"}}));
    EXPECT_THAT(Log(), IsEmpty());
}

// An entry the platform cannot hand out is never compared, so it is left
// as it is.
TEST_F(RenameTest, EntryThePlatformCannotGiveIsLeftAlone) {
    // "docs" is placed last on purpose, so that the failing read hits the one entry that would
    // have matched.
    AddShareUser("a", {"music", "docs"});
    // The first TLIBCSzListGet reads the service name, the second the last share.
    platform().Fail("TLIBCSzListGet").OnCall(2);

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_THAT(Writes(), IsEmpty());
}

// Without the service list there is nothing to walk, so this failure, unlike that of a single
// service, makes the whole call return -1.
TEST_F(RenameTest, FailedEnumerationWritesNothing) {
    AddShareUser("a", {"docs"});
    platform().Fail("TLIBServiceEnum");

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), -1);

    EXPECT_THAT(platform().CallsTo({"TLIBServicecfgInfoGet", "TLIBServicecfgInfoSet"}), IsEmpty());
    EXPECT_THAT(Log(), IsEmpty());
}

// The service list, then the share list.
class RenameAllocationTest : public RenameTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachAllocation, RenameAllocationTest, testing::Values(1, 2));

// Both lists are allocated before the enumeration, so neither failure can leave some services
// renamed and others not.
TEST_P(RenameAllocationTest, FailingWritesNothingAndFreesWhatExists) {
    AddShareUser("a", {"docs"});
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam());

    EXPECT_EQ(TESKServiceResourceRename("docs", "pics", TLIB_SERVICECFG_SHARE), -1);

    // Equality shows that the allocation that fails is also the last one tried.
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(), static_cast<size_t>(GetParam()));
    EXPECT_THAT(platform().CallsTo({"TLIBServiceEnum", "TLIBServicecfgInfoSet"}), IsEmpty());
    EXPECT_THAT(Log(), IsEmpty());
}

}  // namespace
