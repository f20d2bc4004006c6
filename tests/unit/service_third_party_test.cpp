// The package switch and the start-up script runner, on the double with a
// scripted glob result. The real glob on the real folder is tested in
// service_third_party_scripts_test.cpp.
#include <glob.h>

#include <functional>
#include <string>
#include <vector>

#include "log_lines.h"
#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Checks what TESKServiceThirdPartyAll and TESKServiceThirdPartyAllByType return, run and log when
// they switch packages and then run start-up scripts. A test first sets results on the platform
// double, then makes the call, then compares the recorded calls and log lines with texts built by
// the small helpers below. The fixture preloads three script paths, so a test that needs another
// outcome must set it after SetUp and before the call. Parameter tables cover the direction, the
// results of the runs, null arguments, names that look like options and a list that cannot be
// joined.
constexpr const char *kPattern = "/usr/local/etc/rc.d/*.sh";
const std::string kFirst = "/usr/local/etc/rc.d/10-first.sh";
const std::string kSecond = "/usr/local/etc/rc.d/20-second.sh";
const std::string kThird = "/usr/local/etc/rc.d/30-third.sh";

// The recorded text of a run has five slots, and unused ones show as "(null)". A plain switch
// fills three of them: the path, "onoffall" and the word.
std::string PackageTool(const std::string &word) {
    return "TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, " + word + ", (null), (null))";
}

// Here all five slots are filled. `joined` is the list as one comma-separated argument, so
// {"photo", "video"} has to be given as "photo,video".
std::string PackageToolByType(const std::string &word, const std::string &action,
                              const std::string &joined) {
    return "TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, " + word + ", " + action + ", " + joined +
           ")";
}

// A script is expected to get the direction word and nothing more, even when the package tool was
// given an action and a list.
std::string Script(const std::string &path, const std::string &word) {
    return "TLIBCExec(" + path + ", " + word + ", (null), (null), (null))";
}

// The expected lines carry "N" where the source line number stands, matching what
// WithoutLineNumbers leaves, so edits that shift lines in the source do not break the tests.
// Progress lines are expected at LOG_ERR too, not just failures.
LogLine Err(const std::string &text) { return {LOG_ERR, "service_third_party.cpp:N " + text}; }

class ThirdPartyTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Set before each test body runs; a test can replace it by setting the same pattern again,
        // as the one with no matched script does.
        platform().SetGlobResult(kPattern, {kFirst, kSecond, kThird});
    }

    // Static, like Programs(), because the static helper of ExecOutcomeTest calls both without an
    // object.
    static std::vector<LogLine> Log() { return testlog::WithoutLineNumbers(platform().LogLines()); }
    static std::vector<std::string> Programs() { return platform().CallTexts({"TLIBCExec"}); }
};

struct Direction {
    int bStart;
    std::string word;
    // The closing log line uses another form of the verb than the opening one, "stopped" against
    // "stop", so it is kept apart from `word`.
    std::string closing;
};

// GoogleTest finds this by argument type when it prints a parameter. The number is printed as well
// because three of the rows share the word "start".
void PrintTo(const Direction &param, std::ostream *os) { *os << param.bStart << " " << param.word; }

class ThirdPartyDirectionTest : public ThirdPartyTest,
                                public testing::WithParamInterface<Direction> {};

// Any non-zero bStart starts; the scripts keep their ascending order in both
// directions, after the package tool.
INSTANTIATE_TEST_SUITE_P(AnyNonZeroStarts, ThirdPartyDirectionTest,
                         testing::Values(Direction{1, "start", "started"},
                                         Direction{0, "stop", "stopped"},
                                         Direction{2, "start", "started"},
                                         Direction{-1, "start", "started"}));

TEST_P(ThirdPartyDirectionTest, AllSwitchesPackagesThenRunsScriptsInGlobOrder) {
    const Direction &direction = GetParam();
    EXPECT_EQ(TESKServiceThirdPartyAll(direction.bStart), 0);

    // The expected call passes GLOB_ERR as its flags and no error callback.
    const std::string glob =
        "glob(" + std::string(kPattern) + ", " + std::to_string(GLOB_ERR) + ", (null))";
    // Asking for the three names together gives one sequence in call order, so this also checks
    // order across functions: the package tool runs before the folder is searched, and globfree
    // comes after the last script, as the matched paths belong to the glob_t until then.
    EXPECT_THAT(platform().CallTexts({"TLIBCExec", "glob", "globfree"}),
                ElementsAre(PackageTool(direction.word), glob, Script(kFirst, direction.word),
                            Script(kSecond, direction.word), Script(kThird, direction.word),
                            "globfree(&glob_t)"));
    EXPECT_THAT(Log(),
                ElementsAre(Err("teskservice: " + direction.word + " all packages ..."),
                            Err("teskservice: finish " + direction.closing + " all packages")));
}

TEST_P(ThirdPartyDirectionTest, ByTypeHandsActionAndJoinedListThenRunsScripts) {
    const Direction &direction = GetParam();
    SzList *list = NewList({"photo", "video"});
    EXPECT_EQ(TESKServiceThirdPartyAllByType(direction.bStart, "backup", list), 0);

    EXPECT_THAT(
        platform().CallTexts({"TLIBCExec", "glob"}),
        ElementsAre(PackageToolByType(direction.word, "backup", "photo,video"),
                    "glob(" + std::string(kPattern) + ", " + std::to_string(GLOB_ERR) + ", (null))",
                    Script(kFirst, direction.word), Script(kSecond, direction.word),
                    Script(kThird, direction.word)));
    EXPECT_THAT(
        Log(),
        ElementsAre(
            Err("teskservice: " + direction.word + " all packages with [backup] action ..."),
            Err("teskservice: finish " + direction.closing + " all packages [backup] action")));
}

TEST_F(ThirdPartyTest, NoMatchedScriptRunsOnlyThePackageTool) {
    // Replaces the three scripts from SetUp with an empty match.
    platform().SetGlobResult(kPattern, {});
    SzList *list = NewList({"photo"});

    EXPECT_EQ(TESKServiceThirdPartyAll(1), 0);
    EXPECT_EQ(TESKServiceThirdPartyAllByType(0, "backup", list), 0);

    // The journal is not cleared between the two calls, so it holds both runs in order: the start
    // without a type, then the stop by type.
    EXPECT_THAT(Programs(),
                ElementsAre(PackageTool("start"), PackageToolByType("stop", "backup", "photo")));
    EXPECT_THAT(Log(),
                ElementsAre(Err("teskservice: start all packages ..."),
                            Err("teskservice: finish started all packages"),
                            Err("teskservice: stop all packages with [backup] action ..."),
                            Err("teskservice: finish stopped all packages [backup] action")));
}

// Each entry point, for the tables below.
struct EntryPoint {
    std::string name;
    std::function<int(SzList *)> call;
    std::string packageTool;
    // The message logged when the package tool itself fails; it differs between the entry points,
    // while the message for a failed script does not.
    std::string toolFailure;
    std::string begin;
    std::string end;
};

// Both entries stop, and the ByType texts are built for a list holding just "photo"; a caller that
// passes another list would not match `packageTool`.
std::vector<EntryPoint> EntryPoints() {
    return {
        {"All", [](SzList *) { return TESKServiceThirdPartyAll(0); }, PackageTool("stop"),
         "Failed to stop packages", "teskservice: stop all packages ...",
         "teskservice: finish stopped all packages"},
        {"ByType", [](SzList *list) { return TESKServiceThirdPartyAllByType(0, "backup", list); },
         PackageToolByType("stop", "backup", "photo"),
         "Failed to stop packages with [backup] action",
         "teskservice: stop all packages with [backup] action ...",
         "teskservice: finish stopped all packages [backup] action"},
    };
}

struct ExecOutcome {
    int result;
    bool failure;
};

void PrintTo(const ExecOutcome &param, std::ostream *os) { *os << param.result; }

class ExecOutcomeTest : public ThirdPartyTest, public testing::WithParamInterface<ExecOutcome> {
protected:
    // Stops through each entry point on a one-name list: the package tool and
    // then every script run whatever the outcome, and the line `failureLine`
    // gives stands between the opening and the closing line if the outcome
    // is a failure.
    static void ExpectEachEntryPointRunsEverything(
        const std::function<std::string(const EntryPoint &)> &failureLine) {
        // The loop covers both entry points in one test, and the trace names the one a failed
        // expectation belongs to.
        for (const EntryPoint &entry : EntryPoints()) {
            SCOPED_TRACE(entry.name);
            // Without these two clears the second entry point would be compared with the first
            // one's calls and lines as well. The result set by the calling test before the loop
            // has to survive them, since it is set just once.
            platform().ClearJournal();
            platform().ClearLog();
            SzList *list = NewList({"photo"});

            EXPECT_EQ(entry.call(list), 0);

            EXPECT_THAT(Programs(), ElementsAre(entry.packageTool, Script(kFirst, "stop"),
                                                Script(kSecond, "stop"), Script(kThird, "stop")));
            // With a failure three lines are expected, the opening, the failure and the closing;
            // otherwise two. For the package tool, -1 gives three lines and 127 gives two.
            std::vector<LogLine> expected = {Err(entry.begin)};
            if (GetParam().failure) {
                expected.push_back(Err(failureLine(entry)));
            }
            expected.push_back(Err(entry.end));
            EXPECT_THAT(Log(), ElementsAreArray(expected));
        }
    }
};

class PackageToolOutcomeTest : public ExecOutcomeTest {};

// Only exactly -1 from the package tool is a failure; its exit status is not
// looked at otherwise.
INSTANTIATE_TEST_SUITE_P(OnlyMinusOneFails, PackageToolOutcomeTest,
                         testing::Values(ExecOutcome{-1, true}, ExecOutcome{-2, false},
                                         ExecOutcome{1, false}, ExecOutcome{127, false}));

// The result is tied to the tool's path, so the three scripts keep their default outcome and the
// one extra line can come from the tool alone.
TEST_P(PackageToolOutcomeTest, IsLoggedAndTheScriptsStillRun) {
    platform().SetExecResult("/usr/tesk/bin/teskpkg", GetParam().result);

    ExpectEachEntryPointRunsEverything([](const EntryPoint &entry) { return entry.toolFailure; });
}

class ScriptOutcomeTest : public ExecOutcomeTest {};

// Any negative result of a script run is a failure.
INSTANTIATE_TEST_SUITE_P(AnyNegativeFails, ScriptOutcomeTest,
                         testing::Values(ExecOutcome{-1, true}, ExecOutcome{-2, true},
                                         ExecOutcome{1, false}, ExecOutcome{126, false}));

// The middle script is chosen so that one run before and one after the failure can be seen. A
// result of -2 counts as a failure here, although the same value from the package tool does not.
TEST_P(ScriptOutcomeTest, OfTheSecondScriptIsLoggedAndTheThirdStillRuns) {
    platform().SetExecResult(kSecond, GetParam().result);

    // The entry is ignored because the line names just the script's path and the word, whichever
    // entry point ran it.
    ExpectEachEntryPointRunsEverything([](const EntryPoint &) {
        return "Executing third party script failed: " + kSecond + " stop";
    });
}

// The entries hold spaces and shell characters, which must reach the tool unchanged inside one
// argument. "a-b" and "c --d" have dashes, but not as the first character of an entry, so they
// must not be refused as options.
TEST_F(ThirdPartyTest, ByTypeGivesTheWholeListAsOneArgumentAndLeavesItAlone) {
    SzList *list = NewList({"alpha", "two words", "x;rm -rf /", "$(id)", "a-b", "c --d"});
    // Taken before the call, so that the last check can show that nothing was appended to the list
    // or changed in it.
    const teskdouble::ListSnapshot before = platform().Snapshot(list);

    EXPECT_EQ(TESKServiceThirdPartyAllByType(1, "restore now", list), 0);

    // An assertion rather than an expectation, because it ends the test before front() is called
    // on an empty result.
    ASSERT_FALSE(platform().CallsTo("TLIBCExec").empty());
    const teskdouble::Call tool = platform().CallsTo("TLIBCExec").front();
    EXPECT_THAT(tool.args, ElementsAre("/usr/tesk/bin/teskpkg", "onoffall", "start", "restore now",
                                       "alpha,two words,x;rm -rf /,$(id),a-b,c --d"));
    // The lone comma between the two argument commas is the separator handed to the join; the id
    // shows that the caller's own list was joined.
    EXPECT_THAT(
        platform().CallTexts({"TLIBCSzListDump2Str"}),
        ElementsAre("TLIBCSzListDump2Str(#" + std::to_string(before.id) + ", ,, zeroed, 1024)"));
    EXPECT_TRUE(OnlyAppended(before, list, {}));
}

struct MissingArgument {
    std::string name;
    // A plain pointer, so that a row can hold null, which a std::string cannot.
    const char *action;
    bool withList;
    std::string shownAction;
};

void PrintTo(const MissingArgument &param, std::ostream *os) { *os << param.name; }

class ByTypeMissingArgumentTest : public ThirdPartyTest,
                                  public testing::WithParamInterface<MissingArgument> {};

// A null action name shows as "(null)" in the closing line.
INSTANTIATE_TEST_SUITE_P(NullActionOrList, ByTypeMissingArgumentTest,
                         testing::Values(MissingArgument{"NullAction", nullptr, true, "(null)"},
                                         MissingArgument{"NullList", "backup", false, "backup"},
                                         MissingArgument{"BothNull", nullptr, false, "(null)"}),
                         [](const auto &test) { return test.param.name; });

// The opening line is absent because the null check comes before it, unlike the refusal of
// option-like names, which is logged after the opening line.
TEST_P(ByTypeMissingArgumentTest, RecordsBadParametersRunsNothingAndLogsOnlyTheClosingLine) {
    const MissingArgument &argument = GetParam();
    SzList *list = argument.withList ? NewList({"photo"}) : nullptr;

    EXPECT_EQ(TESKServiceThirdPartyAllByType(1, argument.action, list), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_third_party.cpp");
    // Any positive line will do, so the test does not depend on where the check stands in the
    // source.
    EXPECT_GT(platform().ErrorLine(), 0);
    // The join is listed too: a null argument must be caught before the list is touched, even when
    // the list itself is valid.
    EXPECT_THAT(platform().CallsTo({"TLIBCExec", "glob", "TLIBCSzListDump2Str"}), IsEmpty());
    EXPECT_THAT(Log(), ElementsAre(Err("teskservice: finish started all packages [" +
                                       argument.shownAction + "] action")));
}

struct OptionLikeArgument {
    std::string name;
    const char *action;
    // In the row "EntryHoldingTheSeparator" the list has one entry, "photo,-rf", which begins with
    // 'p'. Joined, it reads the same as two entries, and its second piece begins with '-', so
    // checking just the start of each entry would miss it.
    std::vector<std::string> list;
};

void PrintTo(const OptionLikeArgument &param, std::ostream *os) { *os << param.name; }

class ByTypeOptionLikeTest : public ThirdPartyTest,
                             public testing::WithParamInterface<OptionLikeArgument> {};

// What begins with '-' in the package tool's arguments would be read as one
// of its options: the action, the first entry (the start of the joined
// argument) or any later one (the start of a piece the tool splits off).
INSTANTIATE_TEST_SUITE_P(
    ActionOrEntry, ByTypeOptionLikeTest,
    testing::Values(OptionLikeArgument{"Action", "--purge-all", {"photo"}},
                    OptionLikeArgument{"ShortAction", "-f", {"photo"}},
                    OptionLikeArgument{"FirstEntry", "backup", {"--purge-all", "photo"}},
                    OptionLikeArgument{"LaterEntry", "backup", {"photo", "-rf"}},
                    OptionLikeArgument{"EntryHoldingTheSeparator", "backup", {"photo,-rf"}}),
    [](const auto &test) { return test.param.name; });

TEST_P(ByTypeOptionLikeTest, IsRefusedBeforeAnythingRuns) {
    const OptionLikeArgument &argument = GetParam();
    SzList *list = platform().NewList(argument.list);
    const std::string action = argument.action;

    EXPECT_EQ(TESKServiceThirdPartyAllByType(1, argument.action, list), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_third_party.cpp");
    // The join is left out of this check, so the test does not settle whether the list is joined
    // before the refusal.
    EXPECT_THAT(platform().CallsTo({"TLIBCExec", "glob"}), IsEmpty());
    EXPECT_THAT(
        Log(),
        ElementsAre(Err("teskservice: start all packages with [" + action + "] action ..."),
                    Err("Refused to start packages with [" + action +
                        "] action: the action name or a package name begins "
                        "with '-', which the package tool would take for an "
                        "option"),
                    Err("teskservice: finish started all packages [" + action + "] action")));
}

class ByTypeUnwrittenListTest : public ThirdPartyTest, public testing::WithParamInterface<int> {};

// Zero counts as not written, like a negative result.
INSTANTIATE_TEST_SUITE_P(ZeroOrNegative, ByTypeUnwrittenListTest, testing::Values(0, -1));

TEST_P(ByTypeUnwrittenListTest, FailsWithoutRunningAnything) {
    // Makes the join itself report 0 or -1 for a valid list, so the failure comes from the result
    // and not from the arguments.
    platform().Fail("TLIBCSzListDump2Str").Returns(GetParam());
    SzList *list = NewList({"photo"});

    // The scripts are skipped as well, in contrast to a failing package tool, after which they
    // still run and the call returns 0.
    EXPECT_EQ(TESKServiceThirdPartyAllByType(0, "backup", list), -1);

    EXPECT_THAT(platform().CallsTo({"TLIBCExec", "glob"}), IsEmpty());
    EXPECT_THAT(Log(),
                ElementsAre(Err("teskservice: stop all packages with [backup] action ..."),
                            Err("TLIBCSzListDump2Str failed"),
                            Err("teskservice: finish stopped all packages [backup] action")));
}

}  // namespace
