// A restart by type reads a service's status before it waits for the
// service's restart lock, as its order of calls has it; a pause queued ahead
// of it ends while the restart waits. The stand-in reads the status again
// under the lock when the hook is run, and leaves the hook of a service
// paused or stopped meanwhile unrun. The queued control call is made exact:
// this executable's ServiceRestartLockCtl, which the library reaches before
// the stand-in's, makes it just before the first take of the lock.
#include <dlfcn.h>
#include <syslog.h>

#include <functional>
#include <string>

#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

// The control call to make before the next take, once armed.
std::function<int()> &Queued() {
    static std::function<int()> queued;
    return queued;
}

}  // namespace

extern "C" int ServiceRestartLockCtl(const char *name, int op) {
    using Ctl = int (*)(const char *, int);
    static const auto platform = reinterpret_cast<Ctl>(dlsym(RTLD_NEXT, "ServiceRestartLockCtl"));
    if (op == 1 && Queued()) {
        const std::function<int()> queued = std::move(Queued());
        Queued() = nullptr;
        if (queued() != 0) {
            ADD_FAILURE() << "the queued control call failed";
        }
    }
    return platform(name, op);
}

namespace {

struct QueuedCase {
    const char *name;
    std::function<int()> queued;
    const char *nowWord;  // the status word of the stand-in's line
};

void PrintTo(const QueuedCase &c, std::ostream *out) { *out << c.name; }

class PausedBeforeItsHookTest : public StandinTest, public testing::WithParamInterface<QueuedCase> {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        root().WriteRecordingScript("hooks/web", "web");
        root().WriteService("web",
                            "[service]\nstatus = 1\n\n[hooks]\nrestart = hooks/web\n"
                            "pause = hooks/web\nstop = hooks/web\n");
    }
};

TEST_P(PausedBeforeItsHookTest, TheRestartHookIsNotRunAndTheRestartFails) {
    Queued() = GetParam().queued;

    EXPECT_EQ(TESKServiceTypeRestart(SERVICE_TYPE_APP), -1);

    EXPECT_EQ(root().RunLog(), Lines{std::string("web ") + GetParam().name})
        << "only the queued call's own hook ran";
    const std::vector<teskdouble::LogLine> log =
        testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    const std::string standin = std::string("hooks_jobs.cpp:N Did not run the restart hook of ") +
                                "service [web]: the service is " + GetParam().nowWord +
                                " now, so it was paused or stopped after its status was read. " +
                                "Resume or start it first if it should restart.";
    EXPECT_THAT(log, testing::Contains(teskdouble::LogLine{LOG_ERR, standin}));
    EXPECT_THAT(log, testing::Contains(testing::Field(
                         &teskdouble::LogLine::text,
                         testing::StartsWith("service_type_action.cpp:N Failed to restart/reload "
                                             "service [web][0x0D0D hooks_jobs.cpp:"))));
    const std::vector<Lines> journal = root().JournalEntries();
    EXPECT_THAT(journal, testing::Contains(Lines{"hook-skipped", "web", "restart"}));
    EXPECT_THAT(
        journal,
        testing::Not(testing::Contains(Lines{"hook", root().Path("hooks/web"), "restart"})));
}

INSTANTIATE_TEST_SUITE_P(
    QueuedCalls, PausedBeforeItsHookTest,
    testing::Values(QueuedCase{"pause", [] { return TLIBServicePause("web"); }, "paused"},
                    QueuedCase{"stop", [] { return TLIBServiceStop("web", 1); }, "stopped"}),
    [](const testing::TestParamInfo<QueuedCase> &param) { return std::string(param.param.name); });

}  // namespace
