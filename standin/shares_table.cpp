/*
 * Parses the shares table through ParseTable, whose callback turns one name and location into a
 * Share or a fault text.
 */
#include "shares_table.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "name_value_table.h"

namespace tesk::standin {

Parsed<std::vector<Share>> ParseShares(std::string_view text) {
    return ParseTable<Share>(
        text,
        [](std::string_view name, std::string_view location,
           const std::vector<Share> &rows) -> std::variant<Share, std::string> {
            std::optional<std::string> path = NormalizeAbsolutePath(location);
            if (!path) {
                return std::string("share path must be absolute");
            }
            // Compares names with the rows accepted so far, so the later line gets the fault.
            // Paths are not compared: two shares may have the same one.
            const bool duplicate = std::any_of(rows.begin(), rows.end(),
                                               [name](const Share &s) { return s.name == name; });
            if (duplicate) {
                return "share given twice: " + std::string(name);
            }
            return Share{std::string(name), std::move(*path)};
        });
}

}  // namespace tesk::standin
