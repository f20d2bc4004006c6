// Control actions of the same services from several processes at once:
// forbids and permits of different shares the services all use, and
// restarts by type. The stand-in serialises the actions of one service (its
// restart lock, then its write lock), so its hooks never overlap, a pause
// hook runs only on a running service and a resume hook only on a paused
// one, and every file stays whole.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <variant>

#include "load_root.h"
#include "parsers.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using tesk::standin::ParseServiceFile;
using tesk::standin::ServiceFile;

constexpr int kServices = 6;
constexpr int kShares = 4;  // one forbidding and permitting process per share
constexpr int kRounds = 15;

std::string Share(int number) { return NumberedName("share", number); }
std::string Service(int number) { return NumberedName("svc", number); }

// Fails, and leaves a mark, when another hook of the same service is still
// running; logs "<service> <action>" in the order the hooks ran.
std::string GuardHook(const LoadRoot &root, const std::string &service) {
    const std::string busy = root.Path("busy-" + service);
    return "#!/bin/sh\n"
           "mkdir '" +
           busy + "' 2>/dev/null || { echo \"" + service + " $1\" >> '" + root.Path("overlaps") +
           "'; exit 1; }\n"
           "echo \"" +
           service + " $1\" >> '" + root.Path("hooks.log") +
           "'\n"
           "rmdir '" +
           busy + "'\n";
}

int ForbidAndPermitRounds(int process) {
    const std::string share = Share(process);
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (TESKServiceResourceForbid(share.c_str(), TLIB_SERVICECFG_SHARE) != 0) {
            std::fprintf(stderr, "forbid %s round %d failed\n", share.c_str(), round);
            ++failures;
        }
        if (TESKServiceResourcePermit(share.c_str(), TLIB_SERVICECFG_SHARE) != 0) {
            std::fprintf(stderr, "permit %s round %d failed\n", share.c_str(), round);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// Whether every failure line of a restart is the platform's refusal of the
// hook of a service that a forbid paused after the restart read its status.
bool OnlyPausedMeanwhile(const std::vector<teskdouble::LogLine> &lines) {
    for (const teskdouble::LogLine &line : lines) {
        if (line.Level() == LOG_ERR && line.text.find("[0x0D0D ") == std::string::npos &&
            line.text.find("Did not run the restart hook") == std::string::npos) {
            std::fprintf(stderr, "%s\n", line.text.c_str());
            return false;
        }
    }
    return true;
}

// Restarts whatever runs; a failure of a hook would show as a failed call.
// A service paused between the restart's status read and its lock is left
// alone, which fails the restart too.
int RestartRounds() {
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        teskdouble::ClearCapturedLog();
        if (TESKServiceTypeRestart(SERVICE_TYPE_APP) != 0 &&
            !OnlyPausedMeanwhile(teskdouble::CapturedLog())) {
            std::fprintf(stderr, "restart round %d failed\n", round);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

class ControlRaceTest : public testing::Test {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        mkdir(root_.Path("hooks").c_str(), 0755);
        std::string shares = "[share]\n";
        for (int number = 0; number < kShares; ++number) {
            shares += Share(number) + "\n";
        }
        for (int number = 0; number < kServices; ++number) {
            const std::string name = Service(number);
            root_.WriteFile("hooks/" + name, GuardHook(root_, name));
            chmod(root_.Path("hooks/" + name).c_str(), 0755);
            root_.WriteFile("services/" + name,
                            "[service]\nstatus = 1\n\n[attributes]\nis_application = yes\n\n"
                            "[hooks]\npause = hooks/" +
                                name + "\nresume = hooks/" + name + "\nrestart = hooks/" + name +
                                "\n\n" + shares);
        }
    }

    // The actions each service's hooks ran, in order.
    std::map<std::string, Lines> HookRuns() const {
        std::map<std::string, Lines> runs;
        std::istringstream log(root_.ReadFile("hooks.log"));
        std::string service;
        std::string action;
        while (log >> service >> action) {
            runs[service].push_back(action);
        }
        return runs;
    }

    LoadRoot root_;
};

TEST_F(ControlRaceTest, HooksOfOneServiceNeverOverlapAndFollowItsState) {
    ExpectAllSucceeded(RunProcesses(kShares + 1, [](int index) {
        return index == kShares ? RestartRounds() : ForbidAndPermitRounds(index);
    }));

    EXPECT_EQ(access(root_.Path("overlaps").c_str(), F_OK), -1) << "hooks ran at once:\n"
                                                                << root_.ReadFile("overlaps");
    const std::map<std::string, Lines> runs = HookRuns();
    for (int number = 0; number < kServices; ++number) {
        const std::string name = Service(number);
        const auto found = runs.find(name);
        ASSERT_NE(found, runs.end()) << name << " ran no hook";
        bool paused = false;
        int pauses = 0;
        for (const std::string &action : found->second) {
            if (action == "pause") {
                EXPECT_FALSE(paused) << name << ": paused twice";
                paused = true;
                ++pauses;
            } else if (action == "resume") {
                EXPECT_TRUE(paused) << name << ": resumed while running";
                paused = false;
            } else if (action == "restart") {
                EXPECT_FALSE(paused) << name << ": restarted while paused";
            }
        }
        EXPECT_FALSE(paused) << name << ": the last permit left it paused";
        EXPECT_GT(pauses, 0) << name;

        // The last action was a permit: the service runs and its file is whole.
        const std::string text = root_.ReadFile("services/" + name);
        const auto parsed = ParseServiceFile(text);
        const ServiceFile *file = std::get_if<ServiceFile>(&parsed);
        ASSERT_NE(file, nullptr) << name << " does not parse:\n" << text;
        EXPECT_EQ(file->record.status, 1) << name;
        EXPECT_EQ(file->record.shares.size(), static_cast<std::size_t>(kShares)) << name;
    }
    const JournalShape shape = VisitJournal(root_, [](const Lines &) {});
    EXPECT_EQ(shape.cut, 0);
    EXPECT_EQ(shape.broken, 0);
}

}  // namespace
