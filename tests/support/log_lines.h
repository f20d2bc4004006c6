// Captured log lines as the tests spell them. A source line number
// ("service_x.cpp:123") moves with every edit of its unit, so it is written
// as "N": "service_x.cpp:N text", also where a line quotes an error's place
// ("[0xE900 service_x.cpp:N]"). A test that checks the number itself takes
// the line apart with SplitLogPrefix.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "syslog_capture.h"

namespace testlog {

std::string WithoutLineNumbers(const std::string &text);
std::vector<teskdouble::LogLine> WithoutLineNumbers(std::vector<teskdouble::LogLine> lines);

// A log line taken apart: "<file>:<line> <message>". `line` is 0 when the
// text does not begin with a file name, a colon, a decimal line and a blank.
struct LogPrefix {
    std::string file;
    int line = 0;
    std::string message;
};
LogPrefix SplitLogPrefix(const std::string &text);

}  // namespace testlog

namespace teskdouble {

// Prints a log line in test failure messages.
void PrintTo(const LogLine &line, std::ostream *os);

}  // namespace teskdouble
