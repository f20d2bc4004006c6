// Two writers of the same services' lists at once, each reading a list and
// writing it back in a separate call (as the library's rename and its
// recording pause-all do): neither may lose the other's change.
#include <gmock/gmock.h>

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "load_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

// Log lines the library wrote in this process (a child's own) since the
// last look, told on standard error.
int LoggedFailures(const char *what, int round) {
    const auto lines = teskdouble::CapturedLog();
    teskdouble::ClearCapturedLog();
    for (const auto &line : lines) {
        std::fprintf(stderr, "%s round %d logged: %s\n", what, round, line.text.c_str());
    }
    return static_cast<int>(lines.size());
}

// Each round of a share's renames gives it a new name: <prefix>-<round>.
std::string Generation(const std::string &prefix, int round) {
    return prefix + "-" + std::to_string(round);
}

constexpr int kRenameRounds = 200;
constexpr int kRenamedServices = 100;
// Services that list neither share: a rename must not write them.
constexpr int kOtherServices = 20;

// Renames the share `prefix` one generation further per round, over the
// whole registry.
int RenameRounds(const std::string &prefix) {
    int failures = 0;
    for (int round = 0; round < kRenameRounds; ++round) {
        const std::string from = Generation(prefix, round);
        const std::string to = Generation(prefix, round + 1);
        if (TESKServiceResourceRename(from.c_str(), to.c_str(), TLIB_SERVICECFG_SHARE) != 0) {
            std::fprintf(stderr, "rename of %s failed\n", from.c_str());
            ++failures;
        }
        failures += LoggedFailures(prefix.c_str(), round);
    }
    return failures == 0 ? 0 : 1;
}

class ListWriteRaceTest : public testing::Test {
protected:
    void SetUp() override { teskdouble::ClearCapturedLog(); }

    void WriteService(const std::string &name, const std::string &lists) {
        root_.WriteFile("services/" + name, "[service]\nstatus = 1\n\n[attributes]\n" +
                                                std::string("is_application = yes\n\n") + lists);
    }

    LoadRoot root_;
};

// Two processes rename two different shares, 200 times each, that the same
// 100 services list between shares nobody renames. A write based on a read
// made before the other process's write would bring the other share's older
// name back, and that name would then never be renamed again. The end is
// what any serial order of the renames gives: the untouched shares in their
// order, then both latest names.
TEST_F(ListWriteRaceTest, TwoConcurrentRenamesLoseNoUpdate) {
    const std::string lists = "[share]\nkeep-a\nA-0\nkeep-b\nB-0\nkeep-c\n";
    for (int number = 0; number < kRenamedServices; ++number) {
        WriteService(NumberedName("svc", number), lists);
    }
    const std::string otherText = "[service]\nstatus = 1\n\n[share]\nkeep-a\nA-x\n";
    for (int number = 0; number < kOtherServices; ++number) {
        root_.WriteFile("services/" + NumberedName("other", number), otherText);
    }

    ExpectAllSucceeded(
        RunProcesses(2, [](int index) { return RenameRounds(index == 0 ? "A" : "B"); }));

    const std::string lastA = Generation("A", kRenameRounds);
    const std::string lastB = Generation("B", kRenameRounds);
    const Lines kept{"keep-a", "keep-b", "keep-c"};
    int lost = 0;
    for (int number = 0; number < kRenamedServices; ++number) {
        const std::string name = NumberedName("svc", number);
        const Lines shares = ServiceList(name, TLIB_SERVICECFG_SHARE);
        const bool whole = shares == Lines{"keep-a", "keep-b", "keep-c", lastA, lastB} ||
                           shares == Lines{"keep-a", "keep-b", "keep-c", lastB, lastA};
        lost += whole ? 0 : 1;
        EXPECT_TRUE(whole) << name << ": " << testing::PrintToString(shares);
    }
    EXPECT_EQ(lost, 0) << "services that lost an update, of " << kRenamedServices;
    for (int number = 0; number < kOtherServices; ++number) {
        const std::string name = NumberedName("other", number);
        EXPECT_EQ(root_.ReadFile("services/" + name), otherText) << name;
    }
}

constexpr int kRecordingRounds = 150;
constexpr int kRecordedServices = 10;
// Reasons the services hold at the start, which the other process takes away.
constexpr int kOldReasons = 150;

// Made by the recording process when it is done, so that the other process
// races it to the end; holds the number of rounds the other process made.
const char *const kRecordingDone = "recording.done";
const char *const kOtherRounds = "other.rounds";

// Records a pause of the whole registry for a new reason per round, without
// pausing (the library reads each service's reasons and writes them back).
int RecordPauses(const LoadRoot &root) {
    int failures = 0;
    for (int round = 0; round < kRecordingRounds; ++round) {
        const std::string reason = Generation("recorded", round);
        if (TESKServicePauseAllByReason(reason.c_str(), nullptr, 0) != 0) {
            std::fprintf(stderr, "recording pause %d failed\n", round);
            ++failures;
        }
        // The walk logs one line per service at LOG_INFO; only errors count.
        for (const auto &line : teskdouble::CapturedLog()) {
            if (line.Level() != LOG_INFO) {
                std::fprintf(stderr, "recording round %d: %s\n", round, line.text.c_str());
                ++failures;
            }
        }
        teskdouble::ClearCapturedLog();
    }
    root.WriteFile(kRecordingDone, "");
    return failures == 0 ? 0 : 1;
}

// Per round, for every service: pauses it for a new reason and resumes one
// it held from the start, each call a read-modify-write under the
// stand-in's lock of the service, for as long as the recording runs.
// Straight to the stand-in: listing by type each time would make the races
// rare.
int AddAndTakeReasons(const LoadRoot &root) {
    int failures = 0;
    int round = 0;
    for (; round < kOldReasons && access(root.Path(kRecordingDone).c_str(), F_OK) != 0; ++round) {
        const std::string added = Generation("added", round);
        const std::string old = Generation("old", round);
        for (int number = 0; number < kRecordedServices; ++number) {
            const std::string name = NumberedName("svc", number);
            failures += TLIBServicePauseByReason(name.c_str(), added.c_str()) != 0;
            failures += TLIBServiceResumeByReason(name.c_str(), old.c_str()) != 0;
        }
    }
    root.WriteFile(kOtherRounds, std::to_string(round));
    if (failures != 0) {
        std::fprintf(stderr, "%d calls failed\n", failures);
    }
    return failures == 0 ? 0 : 1;
}

// A recording pause-all reads a service's reasons and writes them back with
// its own reason added, while another process adds reasons and takes old
// ones away. A write based on a read made before the other process's change
// would drop a reason just added or bring back one just taken away, and
// nothing later would mend it.
TEST_F(ListWriteRaceTest, RecordingAPauseLosesNoConcurrentReasonChange) {
    std::string oldReasons;
    for (int round = 0; round < kOldReasons; ++round) {
        oldReasons += Generation("old", round) + "\n";
    }
    for (int number = 0; number < kRecordedServices; ++number) {
        root_.WriteFile("services/" + NumberedName("svc", number),
                        "[service]\nstatus = 8\nrunkey = 1\n\n[attributes]\n"
                        "is_application = yes\n\n[pause_reason]\nheld\n" +
                            oldReasons);
    }
    ExpectAllSucceeded(RunProcesses(2, [this](int index) {
        return index == 0 ? RecordPauses(root_) : AddAndTakeReasons(root_);
    }));

    const int otherRounds = std::stoi(root_.ReadFile(kOtherRounds));
    Lines expected{"held"};
    for (int round = 0; round < kRecordingRounds; ++round) {
        expected.push_back(Generation("recorded", round));
    }
    for (int round = 0; round < kOldReasons; ++round) {
        expected.push_back(Generation(round < otherRounds ? "added" : "old", round));
    }
    std::sort(expected.begin(), expected.end());
    int lost = 0;
    for (int number = 0; number < kRecordedServices; ++number) {
        const std::string name = NumberedName("svc", number);
        Lines reasons = ServiceList(name, TLIB_SERVICECFG_PAUSE_REASON);
        EXPECT_EQ(reasons.front(), "held") << name;
        std::sort(reasons.begin(), reasons.end());
        lost += reasons == expected ? 0 : 1;
        EXPECT_EQ(reasons, expected) << name;
        int status = 0;
        EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &status), 0);
        EXPECT_EQ(status, 8) << name;
        int runKey = 0;
        EXPECT_EQ(TLIBServicecfgRunKeyGet(name.c_str(), &runKey), 0);
        EXPECT_EQ(runKey, 3) << name;
    }
    EXPECT_EQ(lost, 0) << "services that lost an update, of " << kRecordedServices
                       << "; the other process made " << otherRounds << " rounds";
}

}  // namespace
