// teskservice: the command-line face of libteskservice.
#include <csignal>
#include <exception>
#include <iostream>

#include "run/command_runner.h"

namespace {

// Caught rather than ignored: a write to a closed pipe then fails with EPIPE
// and the operation goes on, while the programs the tool starts get the
// default back on exec (an ignored signal would stay ignored in them).
void OnBrokenPipe(int /*signal*/) {}

}  // namespace

int main(int argc, char **argv) {
    struct sigaction brokenPipe = {};
    brokenPipe.sa_handler = OnBrokenPipe;
    brokenPipe.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &brokenPipe, nullptr);
    try {
        return teskcli::RunCommandLine(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "teskservice: the tool failed inside (" << error.what()
                  << "); nothing more was done. Please report this.\n";
        return 1;
    }
}
