/*
 * Cuts text into lines, sorts them into kinds and reads single values, for parsers that add their
 * own rules. Trim, SplitLines and SplitKeyValue copy nothing: their views point into the caller's
 * text and last only as long as it does. A value that does not fit gives nullopt, and the caller
 * decides whether that is a fault.
 */
#include "line_reader.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace tesk::standin::lines {

// A byte test rather than a search of kBlanks: every line of every file
// read is trimmed.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> found;
    // One more than the newlines is the most lines there can be, so the list never grows again.
    found.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            found.push_back(text.substr(start));
            break;
        }
        found.push_back(text.substr(start, end - start));
        // A final newline starts no extra line: "a\n" gives one line, "a\n\nb" gives three, and
        // empty text gives none.
        start = end + 1;
    }
    return found;
}

LineKind ClassifyLine(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
        return LineKind::kBlank;
    }
    if (trimmed.front() == '#') {
        return LineKind::kComment;
    }
    if (trimmed.front() == '[') {
        return LineKind::kHeader;
    }
    // Whatever is left counts as an entry, even without '='.
    return LineKind::kEntry;
}

bool HasForbiddenByte(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return IsControl(c) && c != '\t' && c != '\r'; });
}

std::optional<KeyAndValue> SplitKeyValue(std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first '=' splits: "k = a = b" gives "k" and "a = b". An empty value is accepted, an
    // empty key is not.
    KeyAndValue pair{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
    if (pair.key.empty()) {
        return std::nullopt;
    }
    return pair;
}

ParseError Fault(std::size_t line, std::string message) {
    return ParseError{static_cast<int>(line), std::move(message)};
}

std::optional<bool> ParseYesNo(std::string_view value) {
    if (value == "yes") {
        return true;
    }
    if (value == "no") {
        return false;
    }
    return std::nullopt;
}

std::optional<int> ParseInt(std::string_view value) {
    int number = 0;
    const char *end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    // The number must fill the whole text: "12x" stops before the end, and "+5", " 5" and values
    // beyond int are refused, while "-5" is read.
    if (value.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return number;
}

}  // namespace tesk::standin::lines
