/*
 * Rewrites captured log text with one regular expression that blanks source line numbers, and
 * takes a line's prefix apart by plain scanning. PrintTo stands in LogLine's own namespace, where
 * GoogleTest finds it by argument-dependent lookup.
 */
#include "log_lines.h"

#include <regex>

namespace testlog {

std::string WithoutLineNumbers(const std::string &text) {
    static const std::regex kSourceLine(R"(([A-Za-z0-9_]+\.cpp):[0-9]+)");
    return std::regex_replace(text, kSourceLine, "$1:N");
}

std::vector<teskdouble::LogLine> WithoutLineNumbers(std::vector<teskdouble::LogLine> lines) {
    for (teskdouble::LogLine &line : lines) {
        line.text = WithoutLineNumbers(line.text);
    }
    return lines;
}

LogPrefix SplitLogPrefix(const std::string &text) {
    const size_t colon = text.find(':');
    const size_t blank = text.find(' ');
    // At most nine digits pass, so std::stoi cannot overflow. In "a.cpp:12 x" the colon is at 5
    // and the blank at 8, leaving 8 - 5 - 1 = 2 digits.
    if (colon == std::string::npos || blank == std::string::npos || colon == 0 ||
        blank <= colon + 1 || blank - colon - 1 > 9) {
        return {};
    }
    const std::string digits = text.substr(colon + 1, blank - colon - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return {text.substr(0, colon), std::stoi(digits), text.substr(blank + 1)};
}

}  // namespace testlog

namespace teskdouble {

void PrintTo(const LogLine &line, std::ostream *os) {
    *os << "{level " << line.Level() << ", \"" << line.text << "\"}";
}

}  // namespace teskdouble
