// What a step changed, as the probe around each step tells it from the
// platform's describe query: the state after one step stands for the state
// before the next only when that step is the very next one and has the same
// target; another step between them (a hook that rewrote the service) or
// another target is read afresh. The state after a step is what the
// platform vouches its call left, else read afresh. Each case drives the probe as the step
// layer does: before the step, the platform's own call, after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "scratch_root.h"
#include "steps/step_change.h"
#include "teskcore.h"

namespace {

using teskcli::StepCall;

struct Made {
    StepCall call;
    std::vector<std::string> arguments;
    std::function<int(const ScratchRoot &)> platform;  // what the step does
    bool changed;                                      // what the probe must tell
};

struct ChangeCase {
    const char *name;
    std::vector<Made> steps;
};

void PrintTo(const ChangeCase &sequence, std::ostream *out) { *out << sequence.name; }

constexpr const char *kRunning = "[service]\nstatus = 1\n";

int PauseForM(const char *service) { return TLIBServicePauseByReason(service, "M"); }

Made PauseStep(const char *service, bool changed) {
    return {StepCall::kPauseByReason,
            {service, "M"},
            [service](const ScratchRoot &) { return PauseForM(service); },
            changed};
}

// A hook of `a` that rewrites it as running, as a program run by a step may.
Made HookResumingA() {
    return {StepCall::kRunHook,
            {"a:hooks/resume.sh", "1"},
            [](const ScratchRoot &root) {
                root.WriteFile("services/a", kRunning);
                return 0;
            },
            true};
}

constexpr const char *kPausedForM = "[service]\nstatus = 8\n\n[pause_reason]\nM\n";

// A step that installs a pause hook of `a` that rewrites it as paused for M
// with no hook, as a hook run after the platform's write may.
Made HookRewritingAOnPause() {
    return {StepCall::kRunHook,
            {"a:hooks/install.sh", "1"},
            [](const ScratchRoot &root) {
                root.WriteFile("hooks/pause.sh", "#!/bin/sh\nprintf '" + std::string(kPausedForM) +
                                                     "' > '" + root.Path("services/a") + "'\n");
                std::filesystem::permissions(root.Path("hooks/pause.sh"),
                                             std::filesystem::perms::owner_all);
                root.WriteFile("services/a",
                               "[service]\nstatus = 1\n\n[hooks]\npause = hooks/pause.sh\n");
                return 0;
            },
            true};
}

// A writer outside the tool puts `a` back as running, and then the step's
// call of the platform is made.
Made AfterAWriterResumedA(StepCall call, std::vector<std::string> arguments,
                          std::function<int()> platform, bool changed) {
    return {call, std::move(arguments),
            [platform = std::move(platform)](const ScratchRoot &root) {
                root.WriteFile("services/a", kRunning);
                return platform();
            },
            changed};
}

// A call refused before it touches anything: a list category that does not
// exist.
int RefusedListWrite() {
    SzList *list = TLIBCSzListAlloc(1);
    const int result = TLIBServicecfgInfoSet("a", 999, list);
    TLIBCSzListFree(list);
    return result;
}

// A key of the root's volume map set to `value`.
Made MapKeyStep(const char *key, const char *value, bool changed) {
    return {StepCall::kKeySet,
            {"", key, value, "0"},
            [key, value](const ScratchRoot &root) {
                return TLIBCFileSetKeyValue(root.Path("service_volume.map").c_str(), key, value, 0);
            },
            changed};
}

class StepChangeTest : public testing::TestWithParam<ChangeCase> {
protected:
    StepChangeTest() {
        root_.WriteFile("services/a", kRunning);
        root_.WriteFile("services/b", kRunning);
    }

    std::vector<bool> ChangedOf(std::vector<Made> made) {
        const teskcli::StepProbe probe = teskcli::ChangeProbe(false);
        std::vector<bool> changed;
        for (Made &each : made) {
            teskcli::Step step;
            step.call = each.call;
            step.arguments = each.arguments;
            if (step.call == StepCall::kKeySet) {
                step.arguments[0] = root_.Path("service_volume.map");
            }
            probe(step, false);
            step.result = each.platform(root_);
            step.forwarded = true;
            probe(step, true);
            changed.push_back(step.changed);
        }
        return changed;
    }

    ScratchRoot root_{"step-change", {"services", "hooks"}};
};

TEST_P(StepChangeTest, TellsWhatEachStepChanged) {
    std::vector<bool> expected;
    for (const Made &made : GetParam().steps) {
        expected.push_back(made.changed);
    }
    EXPECT_EQ(ChangedOf(GetParam().steps), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StepChangeTest,
    testing::Values(
        ChangeCase{"TheSecondOfTwoPausesInARowFindsThePauseOfTheFirst",
                   {PauseStep("a", true), PauseStep("a", false)}},
        ChangeCase{"AStepBetweenThemMakesTheSecondReadAfresh",
                   {PauseStep("a", true), HookResumingA(), PauseStep("a", true)}},
        ChangeCase{"AnotherServiceInTheSameStateIsReadAfresh",
                   {PauseStep("a", true), PauseStep("b", true), PauseStep("b", false)}},
        // What the platform vouches a step's call left stands for
        // a read after it only where nothing can have come between.
        ChangeCase{"AHookRunAfterTheCallsWriteIsReadAfresh",
                   {HookRewritingAOnPause(), PauseStep("a", true), PauseStep("a", false)}},
        ChangeCase{"AStepWhoseCallWroteNothingIsReadAfresh",
                   {PauseStep("a", true),
                    AfterAWriterResumedA(
                        StepCall::kResumeByReason, {"a", "Other"},
                        [] { return TLIBServiceResumeByReason("a", "Other"); }, true)}},
        ChangeCase{"AFailedStepIsReadAfresh",
                   {PauseStep("a", true), AfterAWriterResumedA(StepCall::kListWrite, {"a", "999"},
                                                               RefusedListWrite, true)}},
        // Its change came after the step: it is not the step's.
        ChangeCase{"AWriterRightAfterTheCallIsNotCountedAgainstTheStep",
                   {{StepCall::kPauseByReason,
                     {"a", "M"},
                     [](const ScratchRoot &root) {
                         const int result = PauseForM("a");
                         root.WriteFile("services/a", kRunning);
                         return result;
                     },
                     true}}},
        ChangeCase{
            "AMapKeySetTwiceInARowChangesOnceAndAnotherKeyIsReadAfresh",
            {MapKeyStep("photoalbum", "uuid-1", true), MapKeyStep("photoalbum", "uuid-1", false),
             MapKeyStep("netshare", "uuid-1", true)}}),
    [](const testing::TestParamInfo<ChangeCase> &param) { return std::string(param.param.name); });

}  // namespace
