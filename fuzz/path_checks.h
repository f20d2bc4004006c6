// Properties of the normalised absolute paths the volume and share tables
// hold, checked independently of the code that makes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "parsers.h"

namespace tesk::fuzz {

// The components of an absolute path, split on '/'.
inline std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// "/" or "/a/b": absolute, no empty, "." or ".." component, no trailing '/',
// and normalising it again changes nothing.
inline void CheckNormalized(const std::string &path) {
    FUZZ_CHECK(!path.empty() && path.front() == '/');
    if (path != "/") {
        FUZZ_CHECK(path.back() != '/');
        for (std::string_view part : Components(path)) {
            FUZZ_CHECK(!part.empty() && part != "." && part != "..");
        }
    }
    FUZZ_CHECK(standin::NormalizeAbsolutePath(path) == path);
}

}  // namespace tesk::fuzz
