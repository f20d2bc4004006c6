// teskservice: the command-line face of libteskservice.
#include <exception>
#include <iostream>

#include "command_runner.h"

int main(int argc, char **argv) {
    try {
        return teskcli::RunCommandLine(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "teskservice: the tool failed inside (" << error.what()
                  << "); nothing more was done. Please report this.\n";
        return 1;
    }
}
