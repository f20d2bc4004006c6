// The library on a root where files were planted or names chosen that the
// stand-in cannot use: calls return (no FIFO is waited on), nothing is
// written through a link, and the log says which file or name was refused
// and why.
#include <sys/stat.h>
#include <syslog.h>

#include <filesystem>
#include <string>

#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

namespace fs = std::filesystem;
using teskdouble::LogLine;
using testing::Contains;
using testing::ElementsAre;

class UnsafeRootTest : public StandinTest {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        for (const char *name : {"net", "web"}) {
            root().WriteService(name, "[service]\nstatus = 1\nrunkey = 1\n\n[depend]\n" +
                                          std::string(name == std::string("web") ? "net\n" : ""));
        }
    }
    static std::vector<LogLine> Log() {
        return testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    }
    LogLine Refused(const std::string &relative, const std::string &kind) {
        return LogLine{LOG_ERR, "refusals.cpp:N Refused [" + root().Path(relative) + "]: it is " +
                                    kind +
                                    ", not a regular file. The stand-in follows no link and "
                                    "opens only regular files and folders of its own; put the "
                                    "file itself at that path."};
    }
};

// A FIFO as a service file or as settings.conf once hung every call that
// read it; now the calls return (with what the library answers for a service
// it cannot read) and the log names the FIFO.
TEST_F(UnsafeRootTest, AFifoInTheRootIsNamedAndNeverWaitedOn) {
    ASSERT_EQ(mkfifo(root().Path("services/pipe").c_str(), 0644), 0);
    const std::string pipe = root().Path("services/pipe");

    CallWithinLimit([] { return TESKServiceIsApp("pipe"); }, pipe);
    EXPECT_THAT(Log(), Contains(Refused("services/pipe", "a FIFO")));

    teskdouble::ClearCapturedLog();
    CallWithinLimit(
        [] {
            SzList *list = TLIBCSzListAlloc(1024);
            TLIBCSzListPush(&list, "pipe");
            const int result = TESKServiceSortStartList(&list);
            TLIBCSzListFree(list);
            return result;
        },
        pipe);
    EXPECT_THAT(Log(), Contains(Refused("services/pipe", "a FIFO")));

    teskdouble::ClearCapturedLog();
    ASSERT_EQ(mkfifo(root().Path("settings.conf").c_str(), 0644), 0);
    const CallOutcome paused =
        CallWithinLimit([] { return TESKServicePauseAllByReason("Maint", "pause-all", 1); },
                        root().Path("settings.conf"));
    EXPECT_EQ(paused, (CallOutcome{-1, 0x0D0A}));
    EXPECT_THAT(Log(), ElementsAre(Refused("settings.conf", "a FIFO")));
}

// A link planted as journal.log once had every pause append its line to the
// file it points to; now the pauses happen and that file stays as it was.
TEST_F(UnsafeRootTest, ALinkedJournalReceivesNoLine) {
    root().WriteFile("elsewhere", "kept\n");
    fs::create_symlink(root().Path("elsewhere"), root().Path("journal.log"));

    EXPECT_EQ(TESKServicePauseAllByReason("Maint", nullptr, 1), 0);

    EXPECT_EQ(root().ReadFile("elsewhere"), "kept\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root().Path("journal.log"))));
    int status = 0;
    ASSERT_EQ(TLIBServiceStatusGet("web", &status), 0);
    EXPECT_EQ(status, 8);
    EXPECT_THAT(Log(), Contains(Refused("journal.log", "a symbolic link")));
}

// A reason the service file cannot hold as a list entry is refused for each
// service with the reason why, before the library's own failure line; in
// both forms nothing is stored.
TEST_F(UnsafeRootTest, AReasonThatCannotBeStoredIsRefusedInWords) {
    const std::string why =
        "an entry cannot begin with '#', which the file reads as a comment; the service file "
        "cannot store it, so choose another one.";
    const auto refusal = [&why](const std::string &service) {
        return LogLine{LOG_ERR, "refusals.cpp:N Refused list entry [#M] for service [" + service +
                                    "]: " + why};
    };
    const std::string netBefore = root().ReadService("net");

    EXPECT_EQ(TESKServicePauseAllByReason("#M", nullptr, 1), 0);
    EXPECT_THAT(Log(), Contains(refusal("web")));
    EXPECT_THAT(Log(), Contains(LogLine{LOG_ERR,
                                        "service_pause_all.cpp:N Pause service [web] by "
                                        "reason of [#M] failed."}));

    teskdouble::ClearCapturedLog();
    EXPECT_EQ(TESKServicePauseAllByReason("#M", nullptr, 0), 0);
    EXPECT_THAT(Log(), Contains(refusal("net")));
    EXPECT_THAT(Log(), Contains(LogLine{LOG_ERR,
                                        "service_pause_all.cpp:N Faild to add pause "
                                        "reason [#M] to service [net]"}));
    EXPECT_EQ(root().ReadService("net").find("#M"), std::string::npos);
    int status = 0;
    ASSERT_EQ(TLIBServiceStatusGet("net", &status), 0);
    EXPECT_EQ(status, 1);
}

}  // namespace
