// Shared by the fuzz targets: splitting an input into a file text and the
// parameters of an edit, and a check that stops the run with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::fuzz {

// A failed property is a finding: libFuzzer saves the input that caused it.
inline void Check(bool holds, const char *file, int line, const char *property) {
    if (!holds) {
        (void)std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, property);
        std::abort();
    }
}

#define FUZZ_CHECK(condition) ::tesk::fuzz::Check((condition), __FILE__, __LINE__, #condition)

// The input up to its first NUL byte is the file; what follows drives an edit.
// A seed without a NUL is a plain file.
struct Input {
    std::string_view text;
    std::string_view edit;
};

inline Input SplitInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view whole(reinterpret_cast<const char *>(data), size);
    const std::size_t nul = whole.find('\0');
    if (nul == std::string_view::npos) {
        return {whole, {}};
    }
    return {whole.substr(0, nul), whole.substr(nul + 1)};
}

// The lines of an edit's text, without their newlines.
inline std::vector<std::string> EditLines(std::string_view edit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < edit.size()) {
        std::size_t end = edit.find('\n', start);
        if (end == std::string_view::npos) {
            end = edit.size();
        }
        lines.emplace_back(edit.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace tesk::fuzz
