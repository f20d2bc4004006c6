#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// Waits for the child, retrying when a signal interrupts; false if it cannot.
bool WaitFor(pid_t pid, int &status) {
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads the exec failure the child reports; false when exec succeeded (the
// close-on-exec pipe closed without a word).
bool ExecFailed(int fd) {
    int childErrno = 0;
    ssize_t got = 0;
    do {
        got = read(fd, &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    return got > 0;
}

}  // namespace

int RunProgram(const std::string &program, const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // fork and exec with a close-on-exec pipe that carries an exec failure
    // back: unlike posix_spawn, this also reports it under emulators and
    // valgrind, which do not share the child's memory during a vfork.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return STANDIN_FAIL(kErrProgramFailed);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        execve(program.c_str(), argv.data(), environ);
        const int execErrno = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &execErrno, sizeof execErrno);
        _exit(127);
    }
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return STANDIN_FAIL(kErrProgramFailed);
    }
    const bool execFailed = ExecFailed(report[0]);
    close(report[0]);
    int status = 0;
    if (!WaitFor(pid, status) || execFailed || !WIFEXITED(status)) {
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
