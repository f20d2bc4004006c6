/*
 * Folds an absolute path into one spelling by text alone, keeping the pieces between slashes on a
 * stack and joining what is left.
 */
#include "name_value_table.h"

namespace tesk::standin {

std::optional<std::string> NormalizeAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Once the last piece is read, `start` is one past the size, which ends the loop; a trailing
    // '/' only adds an empty piece.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normalized;
    for (const std::string_view part : parts) {
        normalized += '/';
        normalized += part;
    }
    return normalized.empty() ? std::string("/") : normalized;
}

}  // namespace tesk::standin
