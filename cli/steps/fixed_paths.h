// Steps on the machine's fixed paths (the package tool, the start-up
// scripts, the volume maps), which lie outside a stand-in root: a root can
// hold copies of those folders under fixed-paths/, but they take the
// machine's place only where something put them there (scripts/sandbox).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "steps/step_report.h"

namespace teskcli {

// Whether the file the step acts on (by its row) lies outside `root`; never
// without a root.
bool OutsideRoot(const Step &step, std::string_view root);

// The outcome's lines naming the steps outside the root, so that a run on a
// root never acts on the machine without a word; none when no step does.
std::vector<std::string> OutsideRootLines(const ChangeReport &report);

inline constexpr const char *kFixedPathsNotInEffect = "fixed-paths-not-in-effect";

// When steps of the report act outside the root and the root holds a copy
// of a fixed folder that is not the folder the machine shows at its path:
// the warning's sentence, naming those folders and what to do.
std::optional<std::string> FixedPathsNotInEffect(const ChangeReport &report);

}  // namespace teskcli
