// The root's tables as they are now, read and parsed in one step: a missing
// file is an empty table, one that cannot be read or parsed is nullopt with
// its error recorded and logged by name.
#pragma once

#include <optional>
#include <vector>

#include "parsers.h"

namespace tesk::standin {

std::optional<Settings> LoadSettings();
std::optional<std::vector<Share>> LoadShares();
std::optional<std::vector<Volume>> LoadVolumes();

}  // namespace tesk::standin
