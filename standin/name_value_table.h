// Tables of `name = value` lines (the volume and share tables) and the
// absolute paths they hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

// The absolute path with repeated '/', "." and ".." folded away (lexically,
// without touching the file system); nullopt for a relative or empty path.
std::optional<std::string> NormalizeAbsolutePath(std::string_view path);

// Reads every `name = value` line (blank lines and comments passed over) into
// a row by `makeRow(name, value, rowsSoFar)`, which gives the row or the
// fault of the line in words.
template <typename Row, typename MakeRow>
Parsed<std::vector<Row>> ParseTable(std::string_view text, MakeRow &&makeRow) {
    std::vector<Row> rows;
    const std::vector<std::string_view> lines = lines::SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        if (lines::HasForbiddenByte(lines[i])) {
            return lines::Fault(lineNumber, "control character in line");
        }
        const lines::LineKind kind = lines::ClassifyLine(lines[i]);
        if (kind == lines::LineKind::kBlank || kind == lines::LineKind::kComment) {
            continue;
        }
        const std::optional<lines::KeyAndValue> pair = lines::SplitKeyValue(lines[i]);
        if (!pair || pair->value.empty()) {
            return lines::Fault(lineNumber, "expected name = value");
        }
        std::variant<Row, std::string> row = makeRow(pair->key, pair->value, rows);
        if (const std::string *message = std::get_if<std::string>(&row)) {
            return lines::Fault(lineNumber, *message);
        }
        rows.push_back(std::move(std::get<Row>(row)));
    }
    return rows;
}

}  // namespace tesk::standin
