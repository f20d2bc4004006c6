// The options of the tool itself, given before or after the subcommand.
#pragma once

#include <string>

namespace teskcli {

struct GlobalOptions {
    std::string root;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool noWait = false;
};

}  // namespace teskcli
