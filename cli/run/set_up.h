// What the tool sets up before the first library call: where the library's
// log lines go, and the platform's root.
#pragma once

#include <string>

#include "run/global_options.h"

namespace teskcli {

// The library only calls syslog; the program decides where the lines go.
void SetUpLogging(const GlobalOptions &globals);

// The platform reads its root from the environment, so it is set before the
// first library call, while the tool has no other thread.
void SetUpRoot(const std::string &root);

}  // namespace teskcli
