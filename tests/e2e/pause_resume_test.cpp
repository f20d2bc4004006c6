// Pausing and resuming for a reason on the stand-in: real service files with
// dependencies in a temporary root, and the stand-in's journal to show what
// was done to which service, in which order.
#include <syslog.h>

#include <map>
#include <string>
#include <vector>

#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kReason = "ErrNetService";

// Started net, db, web, ui, with "system", a service that the "pause-all"
// group skips and an add-on package beside them. Every service has pause
// and resume hooks that record their runs.
class PauseResumeTest : public StandinTest {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        Service("system", "", "");
        Service("net", "", "");
        Service("db", "", "net\n");
        Service("web", "", "db\nnet\n");
        Service("ui", "", "web\n");
        Service("backup", "", "");
        Service("mediahub", "is_package = yes\n", "net\n");
        root().WriteFile("settings.conf", "[pause-all]\nskip-action-service = backup\n");
        for (const char *name : {"system", "backup", "mediahub"}) {
            untouched_[name] = root().ReadService(name);
        }
    }

    void Service(const std::string &name, const std::string &attributes,
                 const std::string &depends) {
        root().WriteRecordingScript("hooks/" + name, name);
        root().WriteService(name, "[service]\nstatus = 1\nrunkey = 1\n\n[attributes]\n" +
                                      attributes + "\n[hooks]\npause = hooks/" + name +
                                      "\nresume = hooks/" + name + "\n\n[depend]\n" + depends);
    }

    // The journal's lines of one kind of action, as "<target> <detail>".
    std::vector<std::string> Journal(const std::string &action) {
        std::vector<std::string> lines;
        for (const Lines &entry : root().JournalEntries()) {
            if (entry[0] == action) {
                lines.push_back(entry[1] + (entry.size() > 2 ? " " + entry[2] : ""));
            }
        }
        return lines;
    }

    std::string ServiceValue(const std::string &service, const std::string &key) {
        const std::string text = root().ReadService(service);
        const std::string prefix = key + " = ";
        const size_t at = text.find("\n" + prefix);
        if (at == std::string::npos) {
            return "";
        }
        const size_t start = at + 1 + prefix.size();
        return text.substr(start, text.find('\n', start) - start);
    }

    // "system", the skipped service and the package: files as they were, no
    // hook run, and no journal line but the skipped service's resume call,
    // which finds no reason to remove.
    void ExpectUntouched() {
        for (const auto &[name, text] : untouched_) {
            EXPECT_EQ(root().ReadService(name), text) << name;
        }
        for (const Lines &entry : root().JournalEntries()) {
            const bool skippedResume = entry[0] == "resume" && entry[1] == "backup";
            EXPECT_TRUE(skippedResume || (entry[1].find("system") == std::string::npos &&
                                          entry[1].find("backup") == std::string::npos &&
                                          entry[1].find("mediahub") == std::string::npos))
                << entry[0] << " " << entry[1];
        }
    }

    // The hook runs of one action word, by service.
    std::vector<std::string> HookRuns(const std::string &word) {
        std::vector<std::string> services;
        for (const std::string &line : root().RunLog()) {
            const size_t blank = line.find(' ');
            if (line.substr(blank + 1) == word) {
                services.push_back(line.substr(0, blank));
            }
        }
        return services;
    }

private:
    std::map<std::string, std::string> untouched_;
};

TEST_F(PauseResumeTest, PauseAllGoesAgainstStartOrderAndResumeAllWithIt) {
    ASSERT_EQ(TESKServicePauseAllByReason(kReason, "pause-all", 1), 0);

    EXPECT_THAT(Journal("pause"), ElementsAre("ui ErrNetService", "web ErrNetService",
                                              "db ErrNetService", "net ErrNetService"));
    EXPECT_EQ(root().RunLog(), Lines({"ui pause", "web pause", "db pause", "net pause"}));
    EXPECT_EQ(ServiceValue("db", "status"), "8");

    ASSERT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_THAT(Journal("resume"),
                ElementsAre("backup ErrNetService", "net ErrNetService", "db ErrNetService",
                            "web ErrNetService", "ui ErrNetService"));
    EXPECT_EQ(root().RunLog(), Lines({"ui pause", "web pause", "db pause", "net pause",
                                      "net resume", "db resume", "web resume", "ui resume"}));
    for (const char *name : {"net", "db", "web", "ui"}) {
        EXPECT_EQ(ServiceValue(name, "status"), "1") << name;
    }
    ExpectUntouched();
}

TEST_F(PauseResumeTest, ServiceHeldForTwoReasonsStaysPausedUntilBothAreGone) {
    ASSERT_EQ(TESKServiceTypePauseByReason(SERVICE_TYPE_APP, "Upgrade"), 0);
    ASSERT_EQ(TESKServicePauseAllByReason(kReason, "pause-all", 1), 0);
    EXPECT_EQ(ServiceValue("web", "status"), "8");

    ASSERT_EQ(TESKServiceResumeAllByReason(kReason), 0);

    EXPECT_EQ(ServiceValue("web", "status"), "8");
    EXPECT_THAT(HookRuns("resume"), IsEmpty());
    EXPECT_THAT(root().ReadService("web"), testing::HasSubstr("[pause_reason]\nUpgrade\n"));

    ASSERT_EQ(TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, "Upgrade"), 0);

    EXPECT_EQ(ServiceValue("web", "status"), "1");
    EXPECT_THAT(root().ReadService("web"), testing::Not(testing::HasSubstr("Upgrade")));
    // The type twins go by listing order, by name.
    EXPECT_THAT(HookRuns("resume"), ElementsAre("backup", "db", "net", "system", "ui", "web"));
}

TEST_F(PauseResumeTest, RecordingModeStoresRunKeyReasonAndOverrideWithoutPausing) {
    root().WriteService("db",
                        "[service]\nstatus = 1\nrunkey = 0\n\n[depend]\nnet\n\n"
                        "[pause_reason]\nErrNetService\n");

    ASSERT_EQ(TESKServicePauseAllByReason(kReason, "pause-all", 0), 0);

    EXPECT_THAT(Journal("pause"), IsEmpty());
    EXPECT_THAT(root().RunLog(), IsEmpty());
    for (const char *name : {"net", "web", "ui"}) {
        EXPECT_EQ(ServiceValue(name, "status"), "1") << name;
        EXPECT_EQ(ServiceValue(name, "runkey"), "3") << name;
        EXPECT_EQ(ServiceValue(name, "override"), "yes") << name;
        EXPECT_THAT(root().ReadService(name), testing::HasSubstr("[pause_reason]\nErrNetService"))
            << name;
    }
    // db held the reason already and had run key 0: only the override is new.
    EXPECT_EQ(ServiceValue("db", "runkey"), "0");
    EXPECT_EQ(ServiceValue("db", "override"), "yes");
    EXPECT_THAT(Journal("runkey"), ElementsAre("ui 3", "web 3", "net 3"));
    EXPECT_THAT(Journal("list"),
                ElementsAre("ui pause_reason", "web pause_reason", "net pause_reason"));
    EXPECT_THAT(Journal("override"), ElementsAre("ui on", "web on", "db on", "net on"));
    ExpectUntouched();
}

}  // namespace
