// The library's two-call list updates against another writer: a rename of
// shares and a recording pause-all read a service's list in one call and
// write it back in another. A change made to that list between the two calls
// is not lost in silence: the stand-in refuses the write back, the library
// reports the failed call, and the other change stays. The interleaving is
// made exact: this executable's TLIBServicecfgInfoSet, which the library's
// calls reach before the stand-in's, holds the first write back until the
// other change is done.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <syslog.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "load_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

// Holds the next list write, once armed, until it is opened.
class WriteGate {
public:
    void Arm() {
        const std::lock_guard<std::mutex> guard(mutex_);
        armed_ = true;
        held_ = false;
        open_ = false;
    }
    // Called by a write: waits while the gate holds it.
    void Pass() {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!armed_) {
            return;
        }
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this]() { return open_; });
    }
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(30), [this]() { return held_; });
    }
    void Open() {
        const std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool held_ = false;
    bool open_ = false;
};

WriteGate &Gate() {
    static WriteGate gate;
    return gate;
}

}  // namespace

extern "C" int TLIBServicecfgInfoSet(const char *name, int category, SzList *list) {
    using Set = int (*)(const char *, int, SzList *);
    static const auto platform = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "TLIBServicecfgInfoSet"));
    Gate().Pass();
    return platform(name, category, list);
}

namespace {

struct LostUpdateCase {
    const char *name;
    const char *lists;                   // sections of the service file
    int category;                        // the list both calls change
    std::function<int()> twoCallUpdate;  // the library's read and write back
    std::function<int()> meanwhile;      // a change of the same list in between
    const char *refusedLine;             // the library's line for the refused write back
    Lines whenInterleaved;               // the meanwhile change kept, the update refused
    Lines whenSerialised;                // both changes kept
};

void PrintTo(const LostUpdateCase &c, std::ostream *out) { *out << c.name; }

const LostUpdateCase kCases[] = {
    {"TwoShareRenames",
     "[share]\nkeep\nA\nB\n",
     TLIB_SERVICECFG_SHARE,
     [] { return TESKServiceResourceRename("A", "A2", TLIB_SERVICECFG_SHARE); },
     [] { return TESKServiceResourceRename("B", "B2", TLIB_SERVICECFG_SHARE); },
     "Failed to rename resource [A] to [A2] for [svc]",
     {"keep", "A", "B2"},
     {"keep", "B2", "A2"}},
    {"RecordingPauseAllAndAPauseByReason",
     "[pause_reason]\nheld\n",
     TLIB_SERVICECFG_PAUSE_REASON,
     [] { return TESKServicePauseAllByReason("recorded", nullptr, 0); },
     [] { return TLIBServicePauseByReason("svc", "direct"); },
     "Faild to add pause reason [recorded] to service [svc]",
     {"held", "direct"},
     {"held", "direct", "recorded"}},
};

const char *SectionOf(int category) {
    return category == TLIB_SERVICECFG_SHARE ? "share" : "pause_reason";
}

// The captured lines at LOG_ERR that hold `text`.
int ErrorLinesWith(const std::string &text) {
    int found = 0;
    for (const teskdouble::LogLine &line : teskdouble::CapturedLog()) {
        found += line.Level() == LOG_ERR && line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
}

class LostUpdateTest : public testing::TestWithParam<LostUpdateCase> {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        root_.WriteFile("services/svc",
                        std::string("[service]\nstatus = 1\n\n") + GetParam().lists);
    }
    int JournalRefusals() const {
        int refusals = 0;
        VisitJournal(root_, [&refusals](const Lines &fields) {
            refusals += fields[2] == "list-changed" && fields[3] == "svc" ? 1 : 0;
        });
        return refusals;
    }
    LoadRoot root_;
};

TEST_P(LostUpdateTest, AChangeBetweenTheReadAndTheWriteBackRefusesTheWriteBack) {
    const LostUpdateCase &c = GetParam();
    Gate().Arm();
    std::future<int> update = std::async(std::launch::async, c.twoCallUpdate);
    ASSERT_TRUE(Gate().WaitUntilHeld()) << "the library made no list write";
    EXPECT_EQ(c.meanwhile(), 0);
    Gate().Open();
    EXPECT_EQ(update.get(), 0) << "both functions report a failed write back by a line";
    EXPECT_EQ(ServiceList("svc", c.category), c.whenInterleaved);
    EXPECT_EQ(ErrorLinesWith(c.refusedLine), 1) << "the library reports the failed write back";
    EXPECT_EQ(ErrorLinesWith("Refused to write the [" + std::string(SectionOf(c.category)) +
                             "] list of service [svc]: another writer changed it since this "
                             "thread read it"),
              1);
    EXPECT_EQ(JournalRefusals(), 1);
}

// One after the other, nothing is lost and nothing is refused.
TEST_P(LostUpdateTest, SerialisedBothChangesStay) {
    const LostUpdateCase &c = GetParam();
    ASSERT_EQ(c.meanwhile(), 0);
    ASSERT_EQ(c.twoCallUpdate(), 0);
    EXPECT_EQ(ServiceList("svc", c.category), c.whenSerialised);
    EXPECT_EQ(ErrorLinesWith(""), 0);
    EXPECT_EQ(JournalRefusals(), 0);
}

// Many processes rename one share each, all at once, on services that list
// every share: each rename either stands in a service's list or was reported
// as refused for that service by its process, never lost in silence.
TEST(LostUpdateRaceTest, EveryRenameStandsOrIsReported) {
    constexpr int kRenames = 8;
    constexpr int kServices = 4;
    LoadRoot root;
    std::string shares = "[share]\n";
    for (int share = 0; share < kRenames; ++share) {
        shares += "s" + std::to_string(share) + "\n";
    }
    for (int service = 0; service < kServices; ++service) {
        root.WriteFile("services/" + NumberedName("svc", service), shares);
    }
    // A child's exit status holds a bit for each service whose write back it
    // saw refused.
    const std::vector<ChildEnd> ends = RunProcesses(kRenames, [](int index) {
        teskdouble::ClearCapturedLog();
        const std::string share = "s" + std::to_string(index);
        if (TESKServiceResourceRename(share.c_str(), (share + "-renamed").c_str(),
                                      TLIB_SERVICECFG_SHARE) != 0) {
            return 255;
        }
        int refused = 0;
        for (int service = 0; service < kServices; ++service) {
            refused |= ErrorLinesWith("to [" + share + "-renamed] for [" +
                                      NumberedName("svc", service) + "]") > 0
                           ? 1 << service
                           : 0;
        }
        return refused;
    });
    for (const ChildEnd &end : ends) {
        ASSERT_TRUE(end.exited && end.code != 255) << "rename " << end.index;
        const std::string renamed = "s" + std::to_string(end.index) + "-renamed";
        for (int service = 0; service < kServices; ++service) {
            const Lines list = ServiceList(NumberedName("svc", service), TLIB_SERVICECFG_SHARE);
            const bool stands = std::find(list.begin(), list.end(), renamed) != list.end();
            EXPECT_NE(stands, (end.code & (1 << service)) != 0)
                << renamed << " on " << NumberedName("svc", service) << ": "
                << testing::PrintToString(list);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Updates, LostUpdateTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LostUpdateCase> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
