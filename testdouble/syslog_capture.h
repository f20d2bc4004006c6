// syslog capture of the test process.
//
// libtesk_syslog_capture.so defines syslog, vsyslog, __syslog_chk and
// __vsyslog_chk; an executable that links it (before the C library, as every
// link line does) sends the library's log lines here instead of to the
// system log. The unit tests reach it through RecordingPlatform::LogLines;
// the end-to-end tests, which run on the stand-in, use it directly:
//
//     teskdouble::ClearCapturedLog();
//     TESKServiceListByType(SERVICE_TYPE_APP, nullptr);
//     ASSERT_EQ(teskdouble::CapturedLog().size(), 1U);
//     EXPECT_EQ(teskdouble::CapturedLog()[0].Level(), LOG_ERR);
#pragma once

#include <string>
#include <vector>

namespace teskdouble {

// A captured syslog line. `text` is the whole formatted message, exactly as
// the format and arguments gave it (a trailing "\n" included when the format
// has one).
struct LogLine {
    int priority;  // as passed, facility bits included
    std::string text;

    int Level() const { return priority & 0x07; }  // LOG_PRI
    bool operator==(const LogLine &other) const = default;
};

// The lines captured since the process started or the last clear, in order.
std::vector<LogLine> CapturedLog();
void ClearCapturedLog();

}  // namespace teskdouble
