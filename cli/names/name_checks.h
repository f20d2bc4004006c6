// The names an operator types, other than services, checked against what
// the platform knows before anything is done: shares and volumes, setting
// groups, pause reasons to take back, a share's new name, and names given
// twice. Each refusal names the word, what it was checked against and the
// nearest known names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "platform/registry.h"

namespace teskcli {

// Whether a command has names that these checks may refuse.
bool HasCheckedNames(const Command &command);

struct NameVerdict {
    std::optional<Problem> refusal;
    std::vector<std::string> suggestions;
    // A sentence when the names leave nothing to do (a reason that no
    // service holds and no held reason resembles); empty otherwise.
    std::string nothingToDo;
};

// Checks the names of `given` (whose registry is set) for `command`.
NameVerdict CheckTypedNames(const Command &command, const Invocation &given);

}  // namespace teskcli
