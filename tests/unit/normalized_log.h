// Whole log lines and call traces with the library's source line numbers
// blanked ("service_pause_all.cpp:N"), so that a test states every other
// byte of a line without pinning where in its unit the line is written.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "recording_platform.h"

inline std::string WithoutLineNumbers(const std::string &text) {
    static const std::regex kSourceLine(R"(([A-Za-z0-9_]+\.cpp):[0-9]+)");
    return std::regex_replace(text, kSourceLine, "$1:N");
}

// The captured log, each line's text without line numbers.
inline std::vector<teskdouble::LogLine> NormalizedLog() {
    std::vector<teskdouble::LogLine> lines = teskdouble::Platform().LogLines();
    for (teskdouble::LogLine &line : lines) {
        line.text = WithoutLineNumbers(line.text);
    }
    return lines;
}
