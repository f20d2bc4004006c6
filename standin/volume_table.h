// The volume table: `mount path = UUID` per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

struct Volume {
    std::string mountPath;  // normalised, absolute
    std::string uuid;
};

Parsed<std::vector<Volume>> ParseVolumes(std::string_view text);

// Index of the volume whose mount path is the longest prefix of the normalised
// path on a path-component boundary, or -1 when no volume holds it.
int FindVolume(const std::vector<Volume> &volumes, std::string_view normalizedPath);

}  // namespace tesk::standin
