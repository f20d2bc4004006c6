// What the tests of registering and unregistering a volume share: the two
// map files (the double's key/value files live in memory), the calls and
// lines as they read them, and the checks of a refusal and of a key/value
// call's outcome.
#pragma once

#include <syslog.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "log_lines.h"
#include "platform_fixture.h"

inline constexpr const char *kServiceMap = "/usr/tesk/etc/service_volume.map";
inline constexpr const char *kPackageMap = "/usr/tesk/etc/package_volume.map";

using KeyValues = std::map<std::string, std::string>;

// A platform with volume maps; `unitFile` is the unit under test.
class VolumeMapTest : public PlatformTest {
protected:
    explicit VolumeMapTest(std::string unitFile) : unitFile_(std::move(unitFile)) {}

    void SetUp() override {
        PlatformTest::SetUp();
        platform().SetOrmix(true);
    }

    // The names of the platform calls, in order.
    static std::vector<std::string> Functions() {
        std::vector<std::string> functions;
        for (const teskdouble::Call &call : platform().Journal()) {
            functions.push_back(call.function);
        }
        return functions;
    }
    static std::vector<teskdouble::LogLine> Log() {
        return testlog::WithoutLineNumbers(platform().LogLines());
    }
    teskdouble::LogLine Err(const std::string &text) const {
        return {LOG_ERR, unitFile_ + ":N " + text};
    }

    void ExpectBadParametersRecordedByTheUnit() const {
        EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(platform().ErrorFile(), unitFile_);
        EXPECT_GT(platform().ErrorLine(), 0);
    }

    // The failure line after a result of -1; no line after any other.
    void ExpectFailureLineOnlyIfFailed(int result, const std::string &failureLine) const {
        if (result == -1) {
            EXPECT_THAT(Log(), testing::ElementsAre(Err(failureLine)));
        } else {
            EXPECT_THAT(Log(), testing::IsEmpty());
        }
    }

private:
    std::string unitFile_;
};

// What the key/value call returns, and what the function then gives.
struct MapCallOutcome {
    int result;
    int expected;
};

inline void PrintTo(const MapCallOutcome &outcome, std::ostream *os) { *os << outcome.result; }
