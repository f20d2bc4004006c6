// Runs the built teskservice program with a pseudo-terminal as its standard
// error (and, if asked, its standard output), as an operator's shell would,
// and gives what it wrote there.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tool_run.h"

namespace clitest {

// Standard output goes to /dev/null unless `outputToo`.
inline std::string TerminalTextOf(const std::filesystem::path &root,
                                  const std::vector<std::string> &arguments,
                                  bool outputToo = false) {
    std::vector<std::string> toolArguments = {"--root", root.string()};
    toolArguments.insert(toolArguments.end(), arguments.begin(), arguments.end());
    std::vector<std::string> argv = ToolCommand(toolArguments);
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

// What a terminal shows after `text`: a carriage return goes back to the
// start of the line, "ESC [K" clears the rest of it, a newline ends it. The
// line the cursor stands on comes last when anything is left on it.
inline std::vector<std::string> Screen(const std::string &text) {
    constexpr std::string_view kClear = "\033[K";
    std::vector<std::string> lines;
    std::string line;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, kClear.size(), kClear) == 0) {
            line.resize(cursor);
            i += kClear.size() - 1;
        } else if (text[i] == '\r') {
            cursor = 0;
        } else if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            cursor = 0;
        } else {
            line.resize(std::max(line.size(), cursor + 1));
            line[cursor++] = text[i];
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Each state of the progress line ("[3/6] pause s3 ..."), once, in order.
inline std::vector<std::string> ProgressStates(const std::string &text) {
    std::vector<std::string> states;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\033[K[", start)) != std::string::npos;) {
        const std::size_t from = at + 3;
        const std::size_t end = text.find_first_of("\r\n", from);
        std::string state = text.substr(from, end - from);
        if (states.empty() || states.back() != state) {
            states.push_back(std::move(state));
        }
        start = from;
    }
    return states;
}

}  // namespace clitest
