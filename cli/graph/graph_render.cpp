/*
 * Runs Graphviz's dot as a child process, feeds it a graph and collects its output.
 * RenderWithDot() opens two pipes, Spawn() hands one end of each to the child, Exchange moves data
 * both ways under poll until the output ends, and Waited() collects the exit status. Which pipe
 * ends are open is the shared state that steers the exchange: a closed input means the whole graph
 * was written, a closed output that dot has finished printing. FindDot() supplies a program path
 * from a list of folders.
 */
#include "graph/graph_render.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <sstream>
#include <string_view>
#include <system_error>

namespace teskcli {

namespace {

// Both ends close on exec, so that dot holds only the ends it was handed.
struct Pipe {
    // Index 0 is the read end and 1 the write end; -1 means closed, which lets Close() be called
    // again without harm.
    std::array<int, 2> ends = {-1, -1};
    bool Open() { return pipe2(ends.data(), O_CLOEXEC) == 0; }
    void Close(int index) {
        if (ends[index] >= 0) {
            close(ends[index]);
            ends[index] = -1;
        }
    }
    ~Pipe() {
        Close(0);
        Close(1);
    }
    Pipe() = default;
    // A copy would close the same descriptors a second time, by when the numbers may belong to
    // something else.
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
};

constexpr const char *kEndedEarly = "dot ended before it had read the whole graph";

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Reads errno, so it has to be called directly after the call that failed.
std::string SystemError(const char *what) { return std::string(what) + ": " + ErrorText(errno); }

bool Spawn(const std::string &program, const std::string &format, Pipe &input, Pipe &output,
           pid_t &child, std::string &failure) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        failure = "the program cannot be prepared";
        return false;
    }
    // The copies made by dup2 do not inherit close-on-exec, so these two survive the exec while
    // the original ends are closed by it.
    posix_spawn_file_actions_adddup2(&actions, input.ends[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
    std::string type = "-T" + format;
    std::string name = "dot";
    char *const argv[] = {name.data(), type.data(), nullptr};
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawn returns its error number rather than setting errno, hence ErrorText and not
        // SystemError.
        failure = "'" + program + "' cannot be started: " + ErrorText(spawned);
        return false;
    }
    // The parent must give up the child's ends: while it held the write end of the output, the
    // read would never see the end of the data.
    input.Close(0);
    output.Close(1);
    // A write that would block must not stop the reads that let dot go on.
    if (fcntl(input.ends[1], F_SETFL, O_NONBLOCK) != 0) {
        failure = SystemError("the pipe to dot cannot be set up");
        return false;
    }
    return true;
}

// The document written and the output read at the same time, so that
// neither side can block the other on a full pipe.
class Exchange {
public:
    // Keeps only a view of dot, so the string must outlive the exchange.
    Exchange(const std::string &dot, Pipe &input, Pipe &output)
        : left_(dot), input_(input), output_(output) {}

    bool Run(std::string &rendered, std::string &failure) {
        // An empty document would otherwise leave the input open with nothing to write.
        CloseInputWhenWritten();
        while (output_.ends[0] >= 0) {
            if (!Wait(failure) || !Write(failure) || !Read(rendered, failure)) {
                return false;
            }
        }
        if (input_.ends[1] >= 0) {
            failure = kEndedEarly;
            return false;
        }
        return true;
    }

private:
    bool Wait(std::string &failure) {
        // Built anew on each turn, as an end may have been closed since. The zeroed revents also
        // matter when a signal interrupts poll: Write() and Read() then find nothing to do and the
        // loop waits again.
        watched_ = {pollfd{output_.ends[0], POLLIN, 0}, pollfd{input_.ends[1], POLLOUT, 0}};
        const nfds_t count = input_.ends[1] >= 0 ? 2 : 1;
        if (poll(watched_.data(), count, -1) < 0 && errno != EINTR) {
            failure = SystemError("waiting for dot failed");
            return false;
        }
        return true;
    }

    bool Write(std::string &failure) {
        // Any event leads to a write, not just POLLOUT, so that a pipe whose reader is gone shows
        // up as EPIPE. That relies on SIGPIPE not ending the process; main() installs a handler
        // for it.
        if (input_.ends[1] < 0 || watched_[1].revents == 0) {
            return true;
        }
        const ssize_t written = write(input_.ends[1], left_.data(), left_.size());
        if (written < 0 && errno != EINTR && errno != EAGAIN) {
            failure =
                errno == EPIPE ? kEndedEarly : SystemError("the graph could not be handed to dot");
            return false;
        }
        // A write may take only part: of 100,000 bytes with 65,536 accepted, 34,464 stay for later
        // turns.
        left_.remove_prefix(written > 0 ? static_cast<std::size_t>(written) : 0);
        CloseInputWhenWritten();
        return true;
    }

    bool Read(std::string &rendered, std::string &failure) {
        if (watched_[0].revents == 0) {
            return true;
        }
        const ssize_t got = read(output_.ends[0], buffer_.data(), buffer_.size());
        if (got < 0 && errno != EINTR && errno != EAGAIN) {
            failure = SystemError("dot's output could not be read");
            return false;
        }
        // Zero bytes mean that the write end is closed; closing ours ends the loop in Run().
        if (got == 0) {
            output_.Close(0);
        }
        rendered.append(buffer_.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        return true;
    }

    void CloseInputWhenWritten() {
        if (left_.empty()) {
            // The end of input is what tells dot that the graph is complete; left open, dot would
            // wait for more.
            input_.Close(1);
        }
    }

    std::string_view left_;
    Pipe &input_;
    Pipe &output_;
    std::array<pollfd, 2> watched_{};
    std::array<char, 65536> buffer_{};
};

bool Waited(pid_t child, std::string &failure) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            failure = SystemError("dot's exit could not be awaited");
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return true;
    }
    failure = WIFEXITED(status) ? "dot exited with status " + std::to_string(WEXITSTATUS(status))
                                : "dot was ended by signal " + std::to_string(WTERMSIG(status));
    return false;
}

}  // namespace

std::string FindDot(const char *path) {
    std::istringstream folders(path != nullptr ? path : "");
    // For "/usr/bin::bin" only "/usr/bin/dot" is tried; the empty entry and "bin" do not begin
    // with a slash.
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string program = folder + "/dot";
        if (folder.starts_with('/') && access(program.c_str(), X_OK) == 0) {
            return program;
        }
    }
    return {};
}

// The output is appended to rendered, so it must come in empty for the check on missing output to
// hold.
bool RenderWithDot(const std::string &program, const std::string &format, const std::string &dot,
                   std::string &rendered, std::string &failure) {
    Pipe input;
    Pipe output;
    if (!input.Open() || !output.Open()) {
        failure = SystemError("pipes to dot cannot be made");
        return false;
    }
    pid_t child = -1;
    if (!Spawn(program, format, input, output, child, failure)) {
        return false;
    }
    const bool exchanged = Exchange(dot, input, output).Run(rendered, failure);
    // Both ends are closed before the wait: after a failed exchange dot may still be blocked on a
    // pipe, and waiting for it would then never end.
    input.Close(1);
    output.Close(0);
    std::string exitFailure;
    const bool exited = Waited(child, exitFailure);
    // A failure of the exchange came first and is kept; the exit status is reported only when the
    // exchange succeeded.
    if (exchanged && !exited) {
        failure = exitFailure;
    }
    if (exchanged && exited && rendered.empty()) {
        failure = "dot printed nothing";
    }
    return exchanged && exited && !rendered.empty();
}

}  // namespace teskcli
