// Runs one command line against the command table: parses it, checks the
// names against the registry, calls the command and prints its result in
// plain lines or as one JSON object, and gives the exit status. Everything
// every command shares is here, once.
#pragma once

#include <string>
#include <vector>

namespace teskcli {

int RunCommandLine(int argc, char **argv);

}  // namespace teskcli
