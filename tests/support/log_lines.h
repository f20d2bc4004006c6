// Captured log lines as the tests spell them. The source line in each
// leading "file:line " moves with every edit of the unit, so it is checked to
// be a positive number and then written as "N": "service_x.cpp:N text".
#pragma once

#include <ostream>
#include <regex>
#include <vector>

#include "syslog_capture.h"

namespace testlog {

inline std::vector<teskdouble::LogLine> WithoutLineNumbers(std::vector<teskdouble::LogLine> lines) {
    static const std::regex prefix("^([A-Za-z0-9_.+-]+):[1-9][0-9]* ");
    for (teskdouble::LogLine &line : lines) {
        line.text =
            std::regex_replace(line.text, prefix, "$1:N ", std::regex_constants::format_first_only);
    }
    return lines;
}

}  // namespace testlog

namespace teskdouble {

// Readable failure messages where no PrintTo of the line is linked in.
inline std::ostream &operator<<(std::ostream &os, const LogLine &line) {
    return os << "{level " << line.Level() << ", \"" << line.text << "\"}";
}

}  // namespace teskdouble
