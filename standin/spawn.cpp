#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "standin_internal.h"

extern char **environ;

namespace tesk::standin {

int RunProgram(const std::string &program, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn reports a program that cannot be executed as its own result.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return STANDIN_FAIL(kErrProgramFailed);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return STANDIN_FAIL(kErrProgramFailed);
        }
    }
    if (!WIFEXITED(status)) {
        return STANDIN_FAIL(kErrProgramFailed);
    }
    return WEXITSTATUS(status);
}

bool RunToSuccess(const std::string &program, const std::vector<std::string> &arguments) {
    const int status = RunProgram(program, arguments);
    if (status == 0) {
        return true;
    }
    if (status > 0) {
        STANDIN_ERROR(kErrProgramFailed);
    }
    return false;
}

}  // namespace tesk::standin
