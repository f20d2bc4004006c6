// The settings file: an INI document of groups of `key = value` lines; the
// [platform] group's `ormix` is a yes or no.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

struct Settings {
    // group -> key -> values in file order (a key given on several lines).
    std::map<std::string, std::map<std::string, std::vector<std::string>, std::less<>>, std::less<>>
        groups;
    bool ormix = false;
};

Parsed<Settings> ParseSettings(std::string_view text);

}  // namespace tesk::standin
