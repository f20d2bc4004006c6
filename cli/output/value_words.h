// Values as the inspecting commands print them: lists joined for a line,
// platform values with their meaning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/json.h"

namespace teskcli {

// "a, b, c"; "-" for none.
std::string Joined(const std::vector<std::string> &items);

// {"value": 2, "meaning": "running"}; null when the value cannot be read.
Json Meaning(const std::optional<int> &value, std::string (*meaning)(int));

// "running (2)"; "cannot be read" when the value cannot be read.
std::string MeaningText(const std::optional<int> &value, std::string (*meaning)(int));

}  // namespace teskcli
