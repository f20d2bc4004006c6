// The step layer between the library and the recording double: every
// changing call of the library becomes a step in words, in order; a plan
// reaches nothing of the platform; forwarded steps carry the platform's own
// results, and the failure rules judge them.
#include <functional>

#include "platform_fixture.h"
#include "steps/step_layer.h"
#include "steps/step_words.h"

namespace {

using teskcli::LayerMode;
using teskcli::Step;
using teskcli::StepCall;

// Turns whole step lists into sentences, so that one vector comparison checks wording, count and
// order together.
std::vector<std::string> Words(const std::vector<Step> &steps) {
    std::vector<std::string> words;
    for (const Step &step : steps) {
        words.push_back(teskcli::StepWords(step));
    }
    return words;
}

// Read from the rule table, so a row added there is covered by the journal checks below without a
// change here.
std::vector<std::string> ChangingSymbols() {
    std::vector<std::string> symbols;
    for (const teskcli::StepCallRule &rule : teskcli::kStepCallRules) {
        symbols.emplace_back(rule.symbol);
    }
    return symbols;
}

// The double's calls to the wrapped functions, in order.
std::vector<teskdouble::Call> ChangingCalls() {
    std::vector<teskdouble::Call> calls;
    const std::vector<std::string> symbols = ChangingSymbols();
    for (const teskdouble::Call &call : teskdouble::Platform().Journal()) {
        // The journal also holds calls that change nothing; without this filter, a plan's reads
        // would count as something reaching the platform.
        if (std::find(symbols.begin(), symbols.end(), call.function) != symbols.end()) {
            calls.push_back(call);
        }
    }
    return calls;
}

constexpr const char *kScripts = "/usr/local/etc/rc.d/*.sh";

// One library operation run by both parameterised tests: `arrange` fills the double, `act` returns
// the library's own result, and `steps` must come out the same whether planned or forwarded. The
// lambdas delay all work until the test body, after `SetUp` has run.
struct Scenario {
    const char *name;
    std::function<void()> arrange;
    std::function<int()> act;
    std::vector<std::string> steps;
};

const Scenario kScenarios[] = {
    {"restart: hooks at once, init jobs together, locks around both",
     [] {
         teskdouble::Platform()
             .AddService("web")
             .Set("ip_sensitive", "yes")
             .Hook(SERVICE_ACTION_RESTART, "hooks/web.sh");
         // Unlike web, db has init jobs and no hook, so one restart covers both ways of
         // restarting. The expected steps take both locks before either is given back.
         teskdouble::Platform()
             .AddService("db")
             .Set("ip_sensitive", "yes")
             .List(TLIB_SERVICECFG_UPSTART_JOB, {"db-main", "db-log"});
     },
     [] { return TESKServiceTypeRestart(SERVICE_TYPE_IP_SENS); },
     {"take the restart lock of web", "run hook hooks/web.sh: restart",
      "take the restart lock of db", "restart the init jobs db-main, db-log",
      "give back the restart lock of web", "give back the restart lock of db"}},
    {"pause-all: reverse start order, system skipped",
     [] {
         // No step may name this service. Of the other two, app depends on base and so must be
         // paused first.
         teskdouble::Platform().AddService("system");
         teskdouble::Platform().AddService("base");
         teskdouble::Platform().AddService("app").List(TLIB_SERVICECFG_DEPEND, {"base"});
     },
     [] { return TESKServicePauseAllByReason("Maint", nullptr, 1); },
     {"pause app for reason Maint", "pause base for reason Maint"}},
    {"pause-all recording: run key, reason list and override",
     [] { teskdouble::Platform().AddService("app").RunKey(1); },
     [] { return TESKServicePauseAllByReason("Maint", nullptr, 0); },
     {"set the run key of app to 3", "write the pause reason list of app: Maint",
      "add an override to the init jobs of app"}},
    {"add-ons: the package tool, then each script",
     [] { teskdouble::Platform().SetGlobResult(kScripts, {"/usr/local/etc/rc.d/10-a.sh"}); },
     [] { return TESKServiceThirdPartyAll(1); },
     {"run /usr/tesk/bin/teskpkg onoffall start", "run /usr/local/etc/rc.d/10-a.sh start"}},
    {"rename: the share list written in its new order",
     [] {
         // The renamed entry does not keep its place: Photos, Music becomes Music, Pictures, so
         // writing the new name in the old slot would fail the scenario.
         teskdouble::Platform().AddService("media").List(TLIB_SERVICECFG_SHARE,
                                                         {"Photos", "Music"});
     },
     [] { return TESKServiceResourceRename("Photos", "Pictures", TLIB_SERVICECFG_SHARE); },
     {"write the share list of media: Music, Pictures"}},
};

class StepLayerTest : public PlatformTest, public testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Recorded steps outlive a test; taking them empties the record, so leftovers cannot shift
        // the indexes and counts checked later.
        teskcli::TakeSteps();
    }
    void TearDown() override {
        // The mode is global to the process. Left at `kPlan`, it would keep later tests, which set
        // no mode themselves, from reaching the double.
        teskcli::SetLayerMode(LayerMode::kForward);
        PlatformTest::TearDown();
    }
};

// The step lists are only as complete as the layer's hold on the calls: one bound past it would
// reach the platform without becoming a step.
TEST(StepLayerResolutionTest, EveryWrappedCallResolvesToTheLayer) {
    EXPECT_THAT(teskcli::CallsPassingTheLayer(), testing::IsEmpty());
}

TEST_P(StepLayerTest, APlanNamesTheStepsAndReachesNothing) {
    GetParam().arrange();
    // Set after `arrange` and before `act`, so that only the operation itself is planned. A
    // planned call must look successful to the library, hence the result of 0 expected next.
    teskcli::SetLayerMode(LayerMode::kPlan);
    EXPECT_EQ(GetParam().act(), 0);

    const std::vector<Step> steps = teskcli::TakeSteps();
    EXPECT_EQ(Words(steps), GetParam().steps);
    EXPECT_TRUE(
        std::none_of(steps.begin(), steps.end(), [](const Step &step) { return step.forwarded; }));
    EXPECT_THAT(ChangingCalls(), testing::IsEmpty());
}

// Sets no mode and relies on forwarding being in force, which `TearDown` restores after each plan.
TEST_P(StepLayerTest, ForwardedStepsAreThePlatformsCallsInOrder) {
    GetParam().arrange();
    EXPECT_EQ(GetParam().act(), 0);

    const std::vector<Step> steps = teskcli::TakeSteps();
    EXPECT_EQ(Words(steps), GetParam().steps);
    const std::vector<teskdouble::Call> calls = ChangingCalls();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(calls.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(calls[i].function, teskcli::RuleOf(steps[i].call).symbol);
        EXPECT_TRUE(steps[i].forwarded);
        // The journal keeps results as text, so the step's number is converted before comparing.
        EXPECT_EQ(std::to_string(steps[i].result), calls[i].result);
        EXPECT_FALSE(teskcli::StepFailed(steps[i])) << teskcli::StepWords(steps[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, StepLayerTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario> &param) {
                             // Test names allow only letters, digits and underscores, which the
                             // scenario names break with spaces and colons. Reordering the table
                             // therefore renames the tests.
                             return std::to_string(param.index);
                         });

class StepOutcomeTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        teskcli::TakeSteps();
    }
};

TEST_F(StepOutcomeTest, AFailedStepKeepsThePlatformsErrorAndTheWalkGoesOn) {
    platform().AddService("base");
    platform().AddService("app");
    // Only the pause of app fails. It comes first, as the later added service, so a second step
    // proves that the walk went on, and the operation still returns 0.
    platform().Fail("TLIBServicePauseByReason").WithArg(0, "app").Returns(-1);
    EXPECT_EQ(TESKServicePauseAllByReason("Maint", nullptr, 1), 0);

    const std::vector<Step> steps = teskcli::TakeSteps();
    ASSERT_EQ(steps.size(), 2U);
    EXPECT_TRUE(teskcli::StepFailed(steps[0]));
    EXPECT_EQ(teskcli::StepService(steps[0]), "app");
    EXPECT_EQ(steps[0].error.code, teskdouble::kInjectedErrorCode);
    EXPECT_EQ(steps[0].error.file, teskdouble::kInjectedErrorFile);
    EXPECT_EQ(steps[0].error.line, teskdouble::kInjectedErrorLine);
    EXPECT_FALSE(teskcli::StepFailed(steps[1]));
    // The error belongs to its own step: the one injected for app must not show up in the step of
    // base that follows.
    EXPECT_EQ(steps[1].error.code, 0);
}

// Which results of a program run fail: exactly -1 from the package tool, any
// negative result from a start-up script.
TEST_F(StepOutcomeTest, ProgramResultsAreJudgedByWhichProgramRan) {
    const std::string script = "/usr/local/etc/rc.d/10-a.sh";
    platform().SetGlobResult(kScripts, {script});
    struct Case {
        int toolResult;
        int scriptResult;
        bool toolFailed;
        bool scriptFailed;
    };
    // The pair with -2 tells the two rules apart: the same result passes for the package tool and
    // fails for the script. The positive pair shows that a nonzero result alone is no failure.
    for (const Case &c : {Case{-1, -1, true, true}, Case{-2, -2, false, true},
                          Case{1, 1, false, false}, Case{0, 0, false, false}}) {
        platform().SetExecResult(teskcli::kPackageTool, c.toolResult);
        platform().SetExecResult(script, c.scriptResult);
        platform().SetGlobResult(kScripts, {script});
        EXPECT_EQ(TESKServiceThirdPartyAll(0), 0);
        const std::vector<Step> steps = teskcli::TakeSteps();
        // The tool's step comes first and the script's second; both are present even when the tool
        // fails with -1.
        ASSERT_EQ(steps.size(), 2U);
        EXPECT_EQ(teskcli::StepFailed(steps[0]), c.toolFailed) << c.toolResult;
        EXPECT_EQ(teskcli::StepFailed(steps[1]), c.scriptFailed) << c.scriptResult;
    }
}

// The map write fails on exactly -1; the key removal on any negative result.
TEST(StepRulesTest, KeyValueResultsFollowEachCallsOwnRule) {
    struct Case {
        StepCall call;
        int result;
        bool failed;
    };
    // -2 passes for the map write but fails for the key removal, so swapping the two rules would
    // be noticed.
    for (const Case &c :
         {Case{StepCall::kKeySet, -1, true}, Case{StepCall::kKeySet, -2, false},
          Case{StepCall::kKeyRemove, -2, true}, Case{StepCall::kKeyRemove, 1, false}}) {
        // Built by hand, since the judgement needs just the call, the forwarded flag and the
        // result; no platform is set up.
        Step step;
        step.call = c.call;
        step.forwarded = true;
        step.result = c.result;
        EXPECT_EQ(teskcli::StepFailed(step), c.failed)
            << teskcli::RuleOf(c.call).symbol << " " << c.result;
        // The result stays as it was, so a step that failed with -1 a moment ago must now pass on
        // the flag alone.
        step.forwarded = false;
        EXPECT_FALSE(teskcli::StepFailed(step)) << "a planned step never failed";
    }
}

}  // namespace
