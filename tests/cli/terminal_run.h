// Runs the built teskservice program with a pseudo-terminal as its standard
// error (and, if asked, its standard output), as an operator's shell would,
// and gives what it wrote there.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace clitest {

// Standard output goes to /dev/null unless `outputToo`.
inline std::string TerminalTextOf(const std::filesystem::path &root,
                                  const std::vector<std::string> &arguments,
                                  bool outputToo = false) {
    std::vector<std::string> argv = EmulatorWords();
    argv.insert(argv.end(), {TESK_CLI_TOOL, "--root", root.string()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (std::string &word : argv) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        const int none = open("/dev/null", O_WRONLY);
        if (!outputToo && (none < 0 || dup2(none, STDOUT_FILENO) < 0)) {
            _exit(126);
        }
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    std::string written;
    char buffer[4096];
    for (ssize_t got; child > 0 && (got = read(terminal, buffer, sizeof buffer)) > 0;) {
        written.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    return written;
}

}  // namespace clitest
