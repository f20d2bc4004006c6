// What every parser of the stand-in's text files shares: the outcome of a
// parse, the lines of a text and the pieces of one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tesk::standin {

struct ParseError {
    int line = 0;  // 1-based line of the fault
    std::string message;
};

// Either the parsed structure or the first fault found in the text.
template <typename T>
using Parsed = std::variant<T, ParseError>;

namespace lines {

inline constexpr std::string_view kBlanks = " \t\r";

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}
std::string_view Trim(std::string_view text);

// Splits on '\n'; a last line without a newline counts, an empty tail does not.
std::vector<std::string_view> SplitLines(std::string_view text);

enum class LineKind { kBlank, kComment, kHeader, kEntry };

LineKind ClassifyLine(std::string_view line);
inline bool IsEntry(std::string_view line) { return ClassifyLine(line) == LineKind::kEntry; }

// Tabs and the carriage return of a CRLF file are blanks; every other control
// byte (NUL included) makes the line unreadable.
bool HasForbiddenByte(std::string_view line);

struct KeyAndValue {
    std::string_view key;
    std::string_view value;
};

// `key = value`, split at the first '=' and trimmed; nullopt without '=' or key.
std::optional<KeyAndValue> SplitKeyValue(std::string_view line);

ParseError Fault(std::size_t line, std::string message);

std::optional<bool> ParseYesNo(std::string_view value);
std::optional<int> ParseInt(std::string_view value);

}  // namespace lines

}  // namespace tesk::standin
