// A step in words for the people who read a plan or an outcome:
// "pause netshare for reason Maintenance", "run hook hooks/filetransfer.sh:
// restart", "write photoalbum = <uuid> into /usr/tesk/etc/service_volume.map".
#pragma once

#include <string>
#include <string_view>

#include "steps/step_rules.h"

namespace teskcli {

// A hook below `root` (the platform's root folder, when it has one) is
// named by its path relative to it, as the service's configuration names it.
std::string StepWords(const Step &step, std::string_view root = {});

// A path below `root` relative to it; any other path as it is.
std::string BelowRoot(const std::string &path, std::string_view root);

// What a step that changed nothing found already so: "netshare was already
// paused for Maintenance".
std::string UnchangedWords(const Step &step);

}  // namespace teskcli
