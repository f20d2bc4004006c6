// The form of a hook as TLIBServicecfgActionHookGet hands it out and
// ServiceRunHookByAction takes it back: the service's name, a tab, and the
// program's full path. A name never holds a tab or a '/', so the first tab
// ends it whatever the path holds. Any other text is a bare program path
// that a caller named itself: one with no tab, or a '/' before its first tab
// (every path the stand-in hands out holds a '/').
#pragma once

#include <string>
#include <string_view>

namespace tesk::standin {

struct HookParts {
    std::string_view service;  // empty for a bare program path
    std::string_view program;
};

std::string HookText(std::string_view service, std::string_view program);
HookParts SplitHookText(std::string_view hook);

}  // namespace tesk::standin
