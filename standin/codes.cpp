/*
 * Maps action codes to words and back through one table indexed by code, so both directions always
 * agree.
 */
#include "codes.h"

#include <array>
#include <cstddef>

namespace tesk::standin {

namespace {

constexpr std::array<const char *, 7> kActionWords{nullptr, "start", "restart", "reload",
                                                   "stop",  "pause", "resume"};

}  // namespace

const char *ActionWord(int action) {
    if (action <= 0 || action >= static_cast<int>(kActionWords.size())) {
        return nullptr;
    }
    return kActionWords[static_cast<std::size_t>(action)];
}

int ActionFromWord(std::string_view word) {
    // Starts at 1 because slot 0 is null, and a string_view must not be compared with a null
    // pointer.
    for (std::size_t code = 1; code < kActionWords.size(); ++code) {
        if (word == kActionWords[code]) {
            return static_cast<int>(code);
        }
    }
    return 0;
}

}  // namespace tesk::standin
