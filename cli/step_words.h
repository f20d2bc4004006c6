// A step in words for the people who read a plan or an outcome:
// "pause netshare for reason Maintenance", "run hook hooks/filetransfer.sh:
// restart", "write photoalbum = <uuid> into /usr/tesk/etc/service_volume.map".
#pragma once

#include <string>

#include "step_rules.h"

namespace teskcli {

std::string StepWords(const Step &step);

}  // namespace teskcli
