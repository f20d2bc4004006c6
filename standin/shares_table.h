// The shares table: `share name = path` per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

struct Share {
    std::string name;
    std::string path;  // normalised, absolute
};

Parsed<std::vector<Share>> ParseShares(std::string_view text);

}  // namespace tesk::standin
