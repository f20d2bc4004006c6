// Switching applications and add-ons off and on, on the stand-in, with real
// start-up scripts and a real package tool that record how they were run.
// The scripts and the tool live at fixed paths (/usr/local/etc/rc.d and
// /usr/tesk/bin); each test runs in a private mount namespace with empty
// tmpfs folders there, so the machine's own folders are never touched.
#include <sys/stat.h>
#include <syslog.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "../support/private_mount.h"
#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kScriptFolder = "/usr/local/etc/rc.d";
constexpr const char *kToolFolder = "/usr/tesk/bin";

LogLine AddOnLine(const std::string &text) {
    return {LOG_ERR, "service_third_party.cpp:N " + text};
}

// Two applications with pause and resume hooks, a service that is not an
// application and an add-on package; the package tool and two start-up
// scripts. Everything that runs appends "<tag> [arg]..." to run.log.
class AddOnsTest : public StandinTest {
protected:
    void SetUp() override {
        tools_ = std::make_unique<privatemount::PrivateFolder>(kToolFolder);
        if (tools_->ok()) {
            scripts_ = std::make_unique<privatemount::PrivateFolder>(kScriptFolder);
        }
        const privatemount::PrivateFolder &failed = tools_->ok() ? *scripts_ : *tools_;
        if (!failed.ok()) {
            GTEST_SKIP() << "private tmpfs folders over " << kToolFolder << " and " << kScriptFolder
                         << " are needed and cannot be had here: " << failed.error();
        }
        teskdouble::ClearCapturedLog();
        for (const std::string name : {"web", "db", "ntp", "mediahub"}) {
            WriteRecorder(root().Path("hooks/" + name), name);
        }
        Service("db", "");
        Service("ntp", "is_application = no\n");
        Service("mediahub", "is_package = yes\n");
        Service("web", "");
        WriteRecorder(std::string(kToolFolder) + "/teskpkg", "teskpkg");
        WriteRecorder(std::string(kScriptFolder) + "/20-second.sh", "20-second.sh");
        WriteRecorder(std::string(kScriptFolder) + "/10-first.sh", "10-first.sh");
    }
    void TearDown() override {
        scripts_.reset();
        tools_.reset();
    }

    void Service(const std::string &name, const std::string &attributes) {
        root().WriteService(name, "[service]\nstatus = 1\n\n[attributes]\n" + attributes +
                                      "\n[hooks]\npause = hooks/" + name + "\nresume = hooks/" +
                                      name + "\n");
    }

    // A program that records its arguments, each in brackets, and exits
    // with `status`.
    void WriteRecorder(const std::string &path, const std::string &tag, int status = 0) {
        std::ofstream(path) << "#!/bin/sh\nline='" << tag << "'\n"
                            << "for argument in \"$@\"; do line=\"$line [$argument]\"; done\n"
                            << "printf '%s\\n' \"$line\" >> '" << root().Path("run.log") << "'\n"
                            << "exit " << status << "\n";
        chmod(path.c_str(), 0755);
    }

    // The pause and resume lines of the journal, with their reasons.
    std::vector<std::string> PausesAndResumes() {
        std::vector<std::string> actions;
        for (const Lines &entry : root().JournalEntries()) {
            if (entry[0] == "pause" || entry[0] == "resume") {
                actions.push_back(entry[0] + " " + entry[1] + " " + entry.at(2));
            }
        }
        return actions;
    }

    static std::vector<LogLine> Log() {
        return testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    }

private:
    std::unique_ptr<privatemount::PrivateFolder> tools_;
    std::unique_ptr<privatemount::PrivateFolder> scripts_;
};

// Off stops the add-ons before it pauses the applications; on resumes them
// before it starts the add-ons. Names reach the tool as separate arguments,
// untouched by any shell.
TEST_F(AddOnsTest, SwitchingOffAndOnByTypeRunsEverythingInMirroredOrder) {
    ListOwner list(MakeList({"photo", "two words", "$(id)"}));

    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_OFF, "backup", list.get()), 0);
    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_ON, "backup", list.get()), 0);

    EXPECT_EQ(root().RunLog(), Lines({"teskpkg [onoffall] [stop] [backup] [photo,two words,$(id)]",
                                      "10-first.sh [stop]", "20-second.sh [stop]", "db [pause]",
                                      "web [pause]", "db [resume]", "web [resume]",
                                      "teskpkg [onoffall] [start] [backup] [photo,two words,$(id)]",
                                      "10-first.sh [start]", "20-second.sh [start]"}));
    EXPECT_THAT(PausesAndResumes(),
                ElementsAre("pause db backupAction", "pause web backupAction",
                            "resume db backupAction", "resume web backupAction"));
    EXPECT_EQ(Entries(list.get()), Lines({"photo", "two words", "$(id)"}));
    EXPECT_THAT(Log(),
                ElementsAre(AddOnLine("teskservice: stop all packages with [backup] action ..."),
                            AddOnLine("teskservice: finish stopped all packages [backup] action"),
                            AddOnLine("teskservice: start all packages with [backup] action ..."),
                            AddOnLine("teskservice: finish started all packages [backup] action")));
}

TEST_F(AddOnsTest, SwitchingOffPausesTheApplicationsForTheNetworkReason) {
    EXPECT_EQ(TESKServiceOnOffALL(SERVICE_ONOFF_OFF), 0);

    EXPECT_EQ(root().RunLog(), Lines({"teskpkg [onoffall] [stop]", "10-first.sh [stop]",
                                      "20-second.sh [stop]", "db [pause]", "web [pause]"}));
    EXPECT_THAT(PausesAndResumes(),
                ElementsAre("pause db ErrNetService", "pause web ErrNetService"));
}

// Only a script that cannot be run at all is a failure; its exit status is
// not looked at. A package tool that cannot be run is logged and the
// scripts still run.
TEST_F(AddOnsTest, ProgramsThatCannotRunAreLoggedAndTheSweepGoesOn) {
    std::remove((std::string(kToolFolder) + "/teskpkg").c_str());
    const std::string broken = std::string(kScriptFolder) + "/15-broken.sh";
    WriteRecorder(broken, "15-broken.sh");
    chmod(broken.c_str(), 0644);
    WriteRecorder(std::string(kScriptFolder) + "/30-unhappy.sh", "30-unhappy.sh", 3);

    EXPECT_EQ(TESKServiceThirdPartyAll(1), 0);

    EXPECT_EQ(root().RunLog(),
              Lines({"10-first.sh [start]", "20-second.sh [start]", "30-unhappy.sh [start]"}));
    EXPECT_THAT(Log(),
                ElementsAre(AddOnLine("teskservice: start all packages ..."),
                            AddOnLine("Failed to start packages"),
                            AddOnLine("Executing third party script failed: " + broken + " start"),
                            AddOnLine("teskservice: finish started all packages")));
}

// A list whose joined form does not fit the 1024-byte buffer is never handed
// on cut short: no add-on runs, yet the applications are paused.
TEST_F(AddOnsTest, ListTooLongForTheToolRunsNoAddOnButStillPauses) {
    ListOwner list(MakeList({std::string(600, 'a'), std::string(423, 'b')}));

    EXPECT_EQ(TESKServiceOnOffALLByType(SERVICE_ONOFF_OFF, "backup", list.get()), 0);

    EXPECT_EQ(root().RunLog(), Lines({"db [pause]", "web [pause]"}));
    EXPECT_THAT(Log(),
                ElementsAre(AddOnLine("teskservice: stop all packages with [backup] action ..."),
                            AddOnLine("TLIBCSzListDump2Str failed"),
                            AddOnLine("teskservice: finish stopped all packages [backup] action")));
}

}  // namespace
