// Many processes pausing and resuming reasons of their own, through the
// library, on the same services at once: the stand-in's read-modify-write
// under each service's lock must lose no reason, duplicate none, keep the
// status in step with the reasons and leave every file whole.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <variant>

#include "load_root.h"
#include "parsers.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using tesk::standin::ParseServiceFile;
using tesk::standin::ServiceFile;

constexpr int kProcesses = 16;
constexpr int kServices = 200;
constexpr int kRounds = 50;
// Services of another type beside them, which no call may touch.
constexpr int kBystanders = 8;

constexpr int kStatusRunning = 1;
constexpr int kStatusPaused = 8;

std::string Reason(int process) { return NumberedName("reason-", process); }

// Even processes leave their reason paused after the last round.
bool StaysPaused(int process) { return process % 2 == 0; }

Lines ReasonsStillPaused() {
    Lines reasons;
    for (int process = 0; process < kProcesses; ++process) {
        if (StaysPaused(process)) {
            reasons.push_back(Reason(process));
        }
    }
    return reasons;
}

std::string ServiceText(const std::string &name, bool application) {
    return "# " + name + ", written by the test\n[service]\nstatus = 1\nrunkey = 1\n\n" +
           "[attributes]\nis_application = " + (application ? "yes" : "no") +
           "\n\n[share]\nPublic\n\n[pause_reason]\n";
}

std::string Service(int number) { return NumberedName("app", number); }

// The failures of one library call in a child, told on its standard error.
int Failed(const char *call, int process, int round) {
    std::fprintf(stderr, "process %d round %d: %s failed\n", process, round, call);
    return 1;
}

int PauseAndResumeRounds(int process) {
    const std::string reason = Reason(process);
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (TESKServiceTypePauseByReason(SERVICE_TYPE_APP, reason.c_str()) != 0) {
            failures += Failed("pause", process, round);
        }
        const bool lastRound = round == kRounds - 1;
        if (!(lastRound && StaysPaused(process)) &&
            TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, reason.c_str()) != 0) {
            failures += Failed("resume", process, round);
        }
    }
    return failures == 0 ? 0 : 1;
}

int ResumeOnce(int process) {
    return TESKServiceTypeResumeByReason(SERVICE_TYPE_APP, Reason(process).c_str()) == 0
               ? 0
               : Failed("final resume", process, kRounds);
}

class PauseReasonsLoadTest : public testing::Test {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        for (int number = 0; number < kServices; ++number) {
            root_.WriteFile("services/" + Service(number), ServiceText(Service(number), true));
        }
        for (int number = 0; number < kBystanders; ++number) {
            const std::string name = NumberedName("other", number);
            root_.WriteFile("services/" + name, ServiceText(name, false));
        }
    }

    // Every service parses and holds exactly `reasons` (in any order, each
    // once), its status follows from them, and nothing else of it changed;
    // the stand-in's own calls agree with the file.
    void ExpectEveryService(const Lines &reasons, int status) {
        Lines wanted = reasons;
        std::sort(wanted.begin(), wanted.end());
        for (int number = 0; number < kServices; ++number) {
            const std::string name = Service(number);
            const std::string text = root_.ReadFile("services/" + name);
            const auto parsed = ParseServiceFile(text);
            const ServiceFile *file = std::get_if<ServiceFile>(&parsed);
            ASSERT_NE(file, nullptr) << name << " does not parse:\n" << text;
            Lines held = file->record.pauseReasons;
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, wanted) << name;
            EXPECT_EQ(file->record.status, status) << name;
            EXPECT_EQ(file->record.runKey, 1) << name;
            EXPECT_EQ(file->record.shares, Lines{"Public"}) << name;
            EXPECT_EQ(text.rfind("# " + name + ", written by the test\n", 0), 0u) << name;

            Lines listed = ServiceList(name, TLIB_SERVICECFG_PAUSE_REASON);
            std::sort(listed.begin(), listed.end());
            EXPECT_EQ(listed, wanted) << name;
            int reported = -1;
            EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &reported), 0) << name;
            EXPECT_EQ(reported, status) << name;
        }
    }

    // A listing made while the services are rewritten sees every one of
    // them: a replacement never hides the file it replaces.
    static void ExpectEveryServiceListed(int listing) {
        ListOwner names(MakeList({}));
        ASSERT_EQ(TLIBServiceEnum(names.handle()), 0);
        EXPECT_EQ(names.get()->count, kServices + kBystanders) << "listing " << listing;
        ListOwner applications(MakeList({}));
        EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, applications.handle()), kServices)
            << "listing " << listing;
    }

    void ExpectBystandersUntouched() {
        for (int number = 0; number < kBystanders; ++number) {
            const std::string name = NumberedName("other", number);
            EXPECT_EQ(root_.ReadFile("services/" + name), ServiceText(name, false)) << name;
        }
    }

    // Per process: how many pause and resume lines the journal holds for it,
    // each naming its own reason.
    std::map<pid_t, std::map<std::string, int>> JournalCounts(int &foreign) {
        std::map<pid_t, std::map<std::string, int>> counts;
        foreign = 0;
        const JournalShape shape = VisitJournal(root_, [&](const Lines &fields) {
            if (fields.size() != 5 || (fields[2] != "pause" && fields[2] != "resume")) {
                ++foreign;
                return;
            }
            ++counts[static_cast<pid_t>(std::stol(fields[1]))][fields[2] + " " + fields[4]];
        });
        EXPECT_EQ(shape.cut, 0);
        EXPECT_EQ(shape.broken, 0);
        return counts;
    }

    void ExpectJournalOfRounds(const std::vector<ChildEnd> &ends) {
        int foreign = 0;
        const auto counts = JournalCounts(foreign);
        EXPECT_EQ(foreign, 0);
        EXPECT_EQ(counts.size(), ends.size());
        for (const ChildEnd &end : ends) {
            const std::string reason = Reason(end.index);
            const int resumeRounds = StaysPaused(end.index) ? kRounds - 1 : kRounds;
            const std::map<std::string, int> expected{
                {"pause " + reason, kRounds * kServices},
                {"resume " + reason, resumeRounds * kServices}};
            const auto found = counts.find(end.pid);
            ASSERT_NE(found, counts.end()) << "no journal line of process " << end.index;
            EXPECT_EQ(found->second, expected) << "process " << end.index;
        }
    }

    LoadRoot root_;
};

// 16 processes, each with a reason of its own, pause and resume the same 200
// services by type 50 times, while the test lists the registry; half of them
// leave their reason paused at the end. Then all of them resume at once,
// which must take the last reason of every service away exactly once and
// resume it.
TEST_F(PauseReasonsLoadTest, SixteenProcessesLoseAndDuplicateNoReason) {
    int listings = 0;
    const std::vector<ChildEnd> rounds =
        RunProcesses(kProcesses, PauseAndResumeRounds, [&listings]() {
            ExpectEveryServiceListed(listings);
            ++listings;
        });
    ExpectAllSucceeded(rounds);
    EXPECT_GT(listings, 0);
    ExpectEveryService(ReasonsStillPaused(), kStatusPaused);
    ExpectBystandersUntouched();
    ExpectJournalOfRounds(rounds);

    ExpectAllSucceeded(RunProcesses(kProcesses, ResumeOnce));
    ExpectEveryService({}, kStatusRunning);
    ExpectBystandersUntouched();
    EXPECT_THAT(teskdouble::CapturedLog(), testing::IsEmpty());
    for (const std::string &name : root_.List("services")) {
        EXPECT_TRUE(name.rfind("app", 0) == 0 || name.rfind("other", 0) == 0 ||
                    (name.front() == '.' && name.size() > 5 &&
                     name.compare(name.size() - 5, 5, ".lock") == 0))
            << "unexpected file " << name;
    }
}

}  // namespace
