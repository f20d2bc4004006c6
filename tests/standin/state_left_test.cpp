// The describe query's state a call left: the digest of the version the
// thread's last call wrote, equal to what a fresh read then gives, and no
// answer wherever the stand-in cannot vouch that the file still holds what
// that call put there: a hook ran after the write, the call wrote nothing or
// failed to write, another call came since, or another thread or service is
// asked about.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "standin_root.h"
#include "tesk_describe.h"

namespace {

constexpr const char *kNone = "(none)";

std::string Answer(int topic, const std::string &service) {
    char buffer[256] = "";
    return TeskStandinDescribe(topic, 0, service.c_str(), buffer, sizeof buffer) < 0
               ? std::string(kNone)
               : std::string(buffer);
}

std::string StateLeft(const std::string &service) {
    return Answer(TESK_DESCRIBE_SERVICE_STATE_LEFT, service);
}

std::string StateRead(const std::string &service) {
    return Answer(TESK_DESCRIBE_SERVICE_STATE, service);
}

std::string OnAnotherThread(const std::function<std::string()> &ask) {
    std::string answer;
    std::thread([&] { answer = ask(); }).join();
    return answer;
}

struct LeftCase {
    const char *name;
    const char *fixture;  // services/a
    std::function<void(const StandinRoot &)> calls;
    std::function<std::string()> ask;
    bool vouched;  // the answer is the digest a fresh read of a gives
};

void PrintTo(const LeftCase &each, std::ostream *out) { *out << each.name; }

constexpr const char *kRunning = "[service]\nstatus = 1\n";
constexpr const char *kPausedWithResumeHook =
    "[service]\nstatus = 8\n\n[hooks]\nresume = hooks/resume.sh\n";

void PauseA(const StandinRoot & /*root*/) { TLIBServicePauseByReason("a", "M"); }

void HookedPause(int hookStatus, const StandinRoot &root) {
    root.WriteRecordingScript("hooks/pause.sh", "pause", hookStatus);
    root.WriteService("a", "[service]\nstatus = 1\n\n[hooks]\npause = hooks/pause.sh\n");
    TLIBServicePause("a");
}

// A file one blank short of the size the stand-in writes, so that a pause
// reason added to it cannot be written.
std::string AtTheSizeLimit() {
    constexpr std::size_t kLimit = std::size_t{8} << 20U;
    std::string text = "[service]\nstatus = 1\n#";
    text.append(kLimit - text.size() - 2, 'x');
    return text + "\n";
}

class StateLeftTest : public StandinTest, public testing::WithParamInterface<LeftCase> {};

TEST_P(StateLeftTest, IsTheFreshStateExactlyWhenTheStandInCanVouchForIt) {
    const LeftCase &each = GetParam();
    root().WriteService("a", each.fixture);
    root().WriteService("b", kRunning);
    each.calls(root());
    const std::string left = each.ask();
    if (each.vouched) {
        EXPECT_EQ(left, StateRead("a"));
        EXPECT_NE(left, kNone);
    } else {
        EXPECT_EQ(left, kNone);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, StateLeftTest,
    testing::Values(LeftCase{"AWrite", kRunning, PauseA, [] { return StateLeft("a"); }, true},
                    LeftCase{"AHookRunBeforeTheWrite", kPausedWithResumeHook,
                             [](const StandinRoot &root) {
                                 root.WriteRecordingScript("hooks/resume.sh", "resume");
                                 TLIBServiceResume("a");
                             },
                             [] { return StateLeft("a"); }, true},
                    LeftCase{"AWriteFollowedByItsHook", kRunning,
                             [](const StandinRoot &root) { HookedPause(0, root); },
                             [] { return StateLeft("a"); }, false},
                    LeftCase{"TwoWritesAFailedHookUndoes", kRunning,
                             [](const StandinRoot &root) { HookedPause(1, root); },
                             [] { return StateLeft("a"); }, false},
                    LeftCase{"AFailedWrite", "",
                             [](const StandinRoot &root) {
                                 root.WriteService("a", AtTheSizeLimit());
                                 EXPECT_EQ(TLIBServicePauseByReason("a", "M"), -1);
                             },
                             [] { return StateLeft("a"); }, false},
                    LeftCase{"ACallThatWroteNothing", kRunning,
                             [](const StandinRoot &root) {
                                 PauseA(root);
                                 PauseA(root);
                             },
                             [] { return StateLeft("a"); }, false},
                    LeftCase{"AnotherCallSince", kRunning,
                             [](const StandinRoot &root) {
                                 PauseA(root);
                                 int status = 0;
                                 TLIBServiceStatusGet("a", &status);
                             },
                             [] { return StateLeft("a"); }, false},
                    LeftCase{"AnotherThread", kRunning, PauseA,
                             [] { return OnAnotherThread([] { return StateLeft("a"); }); }, false},
                    LeftCase{"AnotherService", kRunning, PauseA,
                             [] { return StateLeft("b") == kNone ? kNone : "b vouched for"; },
                             false}),
    [](const testing::TestParamInfo<LeftCase> &param) { return std::string(param.param.name); });

class StateLeftRootTest : public StandinTest {};

TEST_F(StateLeftRootTest, AnotherRootsServiceOfTheSameNameIsNotVouchedFor) {
    root().WriteService("a", kRunning);
    ASSERT_EQ(TLIBServicePauseByReason("a", "M"), 0);
    StandinRoot other;
    other.WriteService("a", kRunning);
    EXPECT_EQ(StateLeft("a"), kNone);
    root().Use();
    EXPECT_EQ(StateLeft("a"), StateRead("a")) << "the write's own root again";
}

}  // namespace
