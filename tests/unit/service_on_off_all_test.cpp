// Switching applications and add-ons off and on together, through the
// library's own pause/resume by type and package switch, on the double.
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

// The glob result is registered under this exact pattern, so the add-on script is found only if
// the library asks with the same string.
constexpr const char *kPattern = "/usr/local/etc/rc.d/*.sh";
constexpr const char *kScript = "/usr/local/etc/rc.d/10-addon.sh";

// The journal text for the package tool without an action or list; the last two argument slots
// stay null.
std::string Tool(const std::string &word) {
    return "TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, " + word + ", (null), (null))";
}
// The last two slots carry the action and the list joined with commas. Both are fixed here, so a
// test using this must pass "backup" and the entries photo and video, in that order.
std::string ToolByType(const std::string &word) {
    return "TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, " + word + ", backup, photo,video)";
}
// An add-on script receives only the word, so three of its four argument slots are null.
std::string Script(const std::string &word) {
    return "TLIBCExec(" + std::string(kScript) + ", " + word + ", (null), (null), (null))";
}
std::string Pause(const std::string &service, const std::string &reason) {
    return "TLIBServicePauseByReason(" + service + ", " + reason + ")";
}
std::string Resume(const std::string &service, const std::string &reason) {
    return "TLIBServiceResumeByReason(" + service + ", " + reason + ")";
}

// ":N" stands where the line number was, matching what Log() in this fixture returns. The level is
// LOG_ERR even for progress messages, because that is how the library logs them.
LogLine Err(const std::string &unit, const std::string &text) {
    return {LOG_ERR, unit + ":N " + text};
}
LogLine OwnErr(const std::string &text) { return Err("service_on_off_all.cpp", text); }
LogLine AddOnErr(const std::string &text) { return Err("service_third_party.cpp", text); }

// Two applications, one service that is not an application and one add-on
// package that is: only the two applications are paused or resumed.
class OnOffTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Registered before "db", which fixes the order of the expected pauses and resumes.
        // "mediahub" would count as an application by default, but is left out because it is a
        // package.
        platform().AddService("web");
        platform().AddService("ntp").Set("is_application", "no");
        platform().AddService("mediahub").Set("is_package", "yes");
        platform().AddService("db");
        platform().SetGlobResult(kPattern, {kScript});
    }

    // Hides the base fixture's Log() and strips line numbers, so edits to the library units do not
    // break these tests.
    static std::vector<LogLine> Log() { return testlog::WithoutLineNumbers(platform().LogLines()); }
    // The programs run and the services paused or resumed, in order.
    static std::vector<std::string> Steps() {
        // Support checks, key reads and list handling are filtered out; what remains is the order
        // of the visible actions.
        return platform().CallTexts(
            {"TLIBCExec", "TLIBServicePauseByReason", "TLIBServiceResumeByReason"});
    }
    // Names of all recorded calls without arguments, for tests which must show that nothing else
    // happened.
    static std::vector<std::string> JournalFunctions() {
        std::vector<std::string> functions;
        for (const teskdouble::Call &call : platform().Journal()) {
            functions.push_back(call.function);
        }
        return functions;
    }
    static void ExpectBadParametersAndNothingElse() {
        EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(platform().ErrorFile(), "service_on_off_all.cpp");
        EXPECT_GT(platform().ErrorLine(), 0);
        // Exactly one call is allowed, so a refusal that came after a program run or a key read
        // would fail.
        EXPECT_THAT(JournalFunctions(), ElementsAre("TLIBCErrSetEx"));
        // These refusals only record the platform error; unlike a bad argument to the list-by-type
        // call, they leave no log line.
        EXPECT_THAT(platform().LogLines(), IsEmpty());
    }
};

class OnOffInvalidCodeTest : public OnOffTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(NeitherOnNorOff, OnOffInvalidCodeTest, testing::Values(2, -1, 5));

TEST_P(OnOffInvalidCodeTest, IsRefusedBeforeAnythingRuns) {
    EXPECT_EQ(TESKServiceOnOffALL(GetParam()), -1);
    ExpectBadParametersAndNothingElse();
}

TEST_P(OnOffInvalidCodeTest, ByTypeIsRefusedBeforeAnythingRuns) {
    // Action and list are valid, so the code alone can be the cause of the refusal.
    SzList *list = NewList({"photo", "video"});
    EXPECT_EQ(TESKServiceOnOffALLByType(GetParam(), "backup", list), -1);
    ExpectBadParametersAndNothingElse();
}

TEST_F(OnOffTest, OffStopsTheAddOnsFirstThenPausesTheApplications) {
    EXPECT_EQ(TESKServiceOnOffALL(SERVICE_ONOFF_OFF), 0);

    // Off runs add-ons before applications; on runs the same steps with the two groups swapped.
    // Within the add-on group the package tool comes before the script in both directions.
    EXPECT_THAT(Steps(), ElementsAre(Tool("stop"), Script("stop"), Pause("web", "ErrNetService"),
                                     Pause("db", "ErrNetService")));
    EXPECT_EQ(platform().StatusOf("web"), teskdouble::kStatusPaused);
    // Not an application, so it must keep running while "web" is paused.
    EXPECT_EQ(platform().StatusOf("ntp"), teskdouble::kStatusRunning);
    // The full log of a successful run: both lines come from the add-on unit, and the application
    // step adds none.
    EXPECT_THAT(Log(), ElementsAre(AddOnErr("teskservice: stop all packages ..."),
                                   AddOnErr("teskservice: finish stopped all packages")));
}

TEST_F(OnOffTest, OnResumesTheApplicationsFirstThenStartsTheAddOns) {
    EXPECT_EQ(TESKServiceOnOffALL(SERVICE_ONOFF_ON), 0);

    EXPECT_THAT(Steps(), ElementsAre(Resume("web", "ErrNetService"), Resume("db", "ErrNetService"),
                                     Tool("start"), Script("start")));
}

TEST_F(OnOffTest, ByTypeOffStopsTheAddOnsWithTheListThenPausesForTheActionReason) {
    SzList *list = NewList({"photo", "video"});
    const teskdouble::ListSnapshot before = platform().Snapshot(list);

    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_OFF, "backup", list), 0);

    // The reason is the action name followed by "Action", so "backup" becomes "backupAction"; the
    // call without a type uses the fixed "ErrNetService" instead.
    EXPECT_THAT(Steps(), ElementsAre(ToolByType("stop"), Script("stop"),
                                     Pause("web", "backupAction"), Pause("db", "backupAction")));
    // The list is only read: its entries are still the caller's, unchanged, after the call.
    EXPECT_TRUE(OnlyAppended(before, list, {}));
}

TEST_F(OnOffTest, ByTypeOnResumesForTheActionReasonThenStartsTheAddOns) {
    SzList *list = NewList({"photo", "video"});

    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_ON, "backup", list), 0);

    EXPECT_THAT(Steps(), ElementsAre(Resume("web", "backupAction"), Resume("db", "backupAction"),
                                     ToolByType("start"), Script("start")));
}

// A failing pause or resume of the applications is logged and changes
// neither the result nor the add-on step.
struct FailedStep {
    // One direction of the switch with its injected failure. `typeLine` comes from the unit that
    // handles the single service, `ownLine` from the switch itself, so a failure is logged twice,
    // at two levels.
    std::string name;
    int onOff;
    std::string failingCall;
    std::string ownLine;
    std::string typeUnit;
    std::string typeLine;
};

void PrintTo(const FailedStep &param, std::ostream *os) { *os << param.name; }

class OnOffFailedStepTest : public OnOffTest, public testing::WithParamInterface<FailedStep> {};

// No error code is given when the failure is injected, so the bracketed part of the message is the
// double's default error.
INSTANTIATE_TEST_SUITE_P(
    PauseOrResume, OnOffFailedStepTest,
    testing::Values(FailedStep{"Off", SERVICE_ONOFF_OFF, "TLIBServicePauseByReason",
                               "TLIBServiceTypePauseByReason(APP) failed",
                               "service_type_pause_by_reason.cpp",
                               "Failed to pause service [web]. [0x0BAD injected.c:77]"},
                    FailedStep{"On", SERVICE_ONOFF_ON, "TLIBServiceResumeByReason",
                               "TLIBServiceTypeResumeByReason(APP) failed",
                               "service_type_resume_by_reason.cpp",
                               "Failed to resume service [web]. [0x0BAD injected.c:77]"}),
    [](const auto &test) { return test.param.name; });

TEST_P(OnOffFailedStepTest, IsLoggedAndTheOtherStepStillRuns) {
    const FailedStep &step = GetParam();
    // Only "web" fails; "db" must still be tried, which the count of two at the end confirms.
    platform().Fail(step.failingCall).WithArg(0, "web");

    EXPECT_EQ(TESKServiceOnOffALL(step.onOff), 0);

    const std::vector<LogLine> addOns =
        step.onOff == SERVICE_ONOFF_OFF
            ? std::vector<LogLine>{AddOnErr("teskservice: stop all packages ..."),
                                   AddOnErr("teskservice: finish stopped all packages")}
            : std::vector<LogLine>{AddOnErr("teskservice: start all packages ..."),
                                   AddOnErr("teskservice: finish started all packages")};
    const std::vector<LogLine> applications = {Err(step.typeUnit, step.typeLine),
                                               OwnErr(step.ownLine)};
    // The log follows the order of the steps: off logs the add-on lines first, on logs the
    // application lines first. Within the applications, the single-service line precedes the
    // switch's own.
    std::vector<LogLine> expected = step.onOff == SERVICE_ONOFF_OFF ? addOns : applications;
    const std::vector<LogLine> &second = step.onOff == SERVICE_ONOFF_OFF ? applications : addOns;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(Log(), ElementsAreArray(expected));
    // The package tool and the script both ran, whether the failure came before them or after.
    EXPECT_EQ(platform().CallsTo("TLIBCExec").size(), 2U);
    EXPECT_EQ(platform().CallsTo(step.failingCall).size(), 2U);
}

// `withList` false means that a null list is passed; a null `action` is passed on as it is.
struct MissingArgument {
    std::string name;
    const char *action;
    bool withList;
};

void PrintTo(const MissingArgument &param, std::ostream *os) { *os << param.name; }

class OnOffByTypeMissingArgumentTest
    : public OnOffTest,
      public testing::WithParamInterface<std::tuple<MissingArgument, int>> {};

// Three argument rows times three codes give nine runs. Code 5 is invalid by itself, so its rows
// show that two faults at once still record just one error.
INSTANTIATE_TEST_SUITE_P(
    AnyCode, OnOffByTypeMissingArgumentTest,
    testing::Combine(testing::Values(MissingArgument{"NullAction", nullptr, true},
                                     MissingArgument{"NullList", "backup", false},
                                     MissingArgument{"BothNull", nullptr, false}),
                     testing::Values(SERVICE_ONOFF_ON, SERVICE_ONOFF_OFF, 5)),
    [](const auto &test) {
        // The code is part of the name because each argument row appears three times and
        // googletest needs unique names, for example NullActionCode5.
        return std::get<0>(test.param).name + "Code" + std::to_string(std::get<1>(test.param));
    });

TEST_P(OnOffByTypeMissingArgumentTest, IsRefusedBeforeAnythingRuns) {
    const auto &[argument, code] = GetParam();
    SzList *list = argument.withList ? NewList({"photo"}) : nullptr;
    EXPECT_EQ(TESKServiceOnOffALLByType(code, argument.action, list), -1);
    ExpectBadParametersAndNothingElse();
}

class OnOffByTypeUnwrittenListTest : public OnOffTest, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(OnAndOff, OnOffByTypeUnwrittenListTest,
                         testing::Values(SERVICE_ONOFF_ON, SERVICE_ONOFF_OFF));

// The add-on step fails inside the package switch; the applications are
// switched all the same and the result stays 0.
TEST_P(OnOffByTypeUnwrittenListTest, StillSwitchesTheApplications) {
    // The list cannot be turned into text for the package tool, so the add-on step ends before any
    // program runs.
    platform().Fail("TLIBCSzListDump2Str");
    SzList *list = NewList({"photo"});

    EXPECT_EQ(TESKServiceOnOffALLByType(GetParam(), "backup", list), 0);

    // Not even the script runs, although it takes no list: the add-on step is given up as a whole.
    EXPECT_THAT(platform().CallsTo("TLIBCExec"), IsEmpty());
    if (GetParam() == SERVICE_ONOFF_OFF) {
        EXPECT_THAT(Steps(),
                    ElementsAre(Pause("web", "backupAction"), Pause("db", "backupAction")));
    } else {
        EXPECT_THAT(Steps(),
                    ElementsAre(Resume("web", "backupAction"), Resume("db", "backupAction")));
    }
}

// `ending` is the part of "Action" that still fits after an action name of `actionLength`
// characters.
struct ReasonLength {
    size_t actionLength;
    std::string ending;
};

void PrintTo(const ReasonLength &param, std::ostream *os) { *os << param.actionLength; }

class OnOffReasonTest : public OnOffTest, public testing::WithParamInterface<ReasonLength> {};

// The reason holds at most 1023 characters: a long action name loses the
// word "Action", wholly or in part.
INSTANTIATE_TEST_SUITE_P(CutTo1023, OnOffReasonTest,
                         testing::Values(ReasonLength{1100, ""}, ReasonLength{1023, ""},
                                         ReasonLength{1018, "Actio"}, ReasonLength{1017, "Action"},
                                         ReasonLength{0, "Action"}));

// Worked sizes: 1017 characters plus the 6 of "Action" make exactly 1023, so all fits; 1018 leaves
// room for 5, giving "Actio"; at 1023 and 1100 nothing of the word is left. Length 0 shows that an
// empty action is accepted, unlike a null one.
TEST_P(OnOffReasonTest, IsTheActionNameWithActionCutTo1023AndAlikeBothWays) {
    const std::string action(GetParam().actionLength, 'a');
    const std::string expected =
        action.substr(0, std::min<size_t>(action.size(), 1023)) + GetParam().ending;
    // Checks the table row rather than the library: a wrong `ending` stops the test before the
    // calls are made.
    ASSERT_LE(expected.size(), 1023U);
    SzList *list = NewList({"photo"});

    // The same action goes through both directions, so a reason cut differently for pause and
    // resume would show up in the comparison below.
    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_OFF, action.c_str(), list), 0);
    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_ON, action.c_str(), list), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBServicePauseByReason", "TLIBServiceResumeByReason"}),
                ElementsAre(Pause("web", expected), Pause("db", expected), Resume("web", expected),
                            Resume("db", expected)));
}

}  // namespace
