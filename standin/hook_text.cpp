/*
 * Joins a service name and a program path with a tab; splitting returns views into the caller's
 * text, which must outlive them.
 */
#include "hook_text.h"

#include "service_file.h"

namespace tesk::standin {

namespace {

constexpr char kServiceEnd = '\t';

}  // namespace

std::string HookText(std::string_view service, std::string_view program) {
    std::string text(service);
    text += kServiceEnd;
    text += program;
    return text;
}

HookParts SplitHookText(std::string_view hook) {
    const std::size_t end = hook.find(kServiceEnd);
    if (end == std::string_view::npos || !IsSafeName(hook.substr(0, end))) {
        // The whole text stays the program, tabs included.
        return {{}, hook};
    }
    return {hook.substr(0, end), hook.substr(end + 1)};
}

}  // namespace tesk::standin
