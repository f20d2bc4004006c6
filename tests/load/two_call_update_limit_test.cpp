// The limit of the library's two-call list updates on a platform that keeps
// the contract: a rename of shares and a recording pause-all read a
// service's list in one call and write it back in another, so a change made
// to that list between the two calls is lost. The interleaving is made
// exact: this executable's TLIBServicecfgInfoSet, which the library's calls
// reach before the stand-in's, holds the first write back until the other
// change is done.
#include <dlfcn.h>
#include <gmock/gmock.h>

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

struct LimitCase {
    const char *name;
    const char *lists;                   // sections of the service file
    int category;                        // the list both calls change
    std::function<int()> twoCallUpdate;  // the library's read and write back
    std::function<int()> meanwhile;      // a change of the same list in between
    Lines whenInterleaved;               // the meanwhile change is lost
    Lines whenSerialised;                // both changes kept
};

void PrintTo(const LimitCase &c, std::ostream *out) { *out << c.name; }

const LimitCase kCases[] = {
    {"TwoShareRenames",
     "[share]\nkeep\nA\nB\n",
     TLIB_SERVICECFG_SHARE,
     [] { return TESKServiceResourceRename("A", "A2", TLIB_SERVICECFG_SHARE); },
     [] { return TESKServiceResourceRename("B", "B2", TLIB_SERVICECFG_SHARE); },
     {"keep", "B", "A2"},
     {"keep", "B2", "A2"}},
    {"RecordingPauseAllAndAPauseByReason",
     "[pause_reason]\nheld\n",
     TLIB_SERVICECFG_PAUSE_REASON,
     [] { return TESKServicePauseAllByReason("recorded", nullptr, 0); },
     [] { return TLIBServicePauseByReason("svc", "direct"); },
     {"held", "recorded"},
     {"held", "direct", "recorded"}},
};

class TwoCallUpdateLimitTest : public testing::TestWithParam<LimitCase> {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        root_.WriteFile("services/svc",
                        std::string("[service]\nstatus = 1\n\n") + GetParam().lists);
    }
    LoadRoot root_;
};

TEST_P(TwoCallUpdateLimitTest, AChangeBetweenTheReadAndTheWriteBackIsLost) {
    const LimitCase &c = GetParam();
    Gate().Arm();
    std::future<int> update = std::async(std::launch::async, c.twoCallUpdate);
    ASSERT_TRUE(Gate().WaitUntilHeld()) << "the library made no list write";
    EXPECT_EQ(c.meanwhile(), 0);
    Gate().Open();
    EXPECT_EQ(update.get(), 0) << "both calls succeed; the platform saw two plain writes";
    EXPECT_EQ(ServiceList("svc", c.category), c.whenInterleaved);
}

// What the callers that may run such updates at once do instead: one after
// the other, nothing is lost.
TEST_P(TwoCallUpdateLimitTest, SerialisedBothChangesStay) {
    const LimitCase &c = GetParam();
    ASSERT_EQ(c.meanwhile(), 0);
    ASSERT_EQ(c.twoCallUpdate(), 0);
    EXPECT_EQ(ServiceList("svc", c.category), c.whenSerialised);
}

INSTANTIATE_TEST_SUITE_P(Updates, TwoCallUpdateLimitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LimitCase> &param) {
                             return std::string(param.param.name);
                         });

}  // namespace
