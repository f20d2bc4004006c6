// Runs the built teskservice program on a scratch copy of the demo appliance
// and takes snapshots of folders, for the tests of the tool.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "private_mount.h"
#include "scratch_root.h"

namespace clitest {

namespace fs = std::filesystem;

struct ToolResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    int signal = 0;   // the signal that ended it, when one did
    std::string out;
    std::string err;
};

inline std::string ReadFile(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The emulator that runs the tool in a cross build, as in the tests' own
// command lines (its words joined with '|'); empty in a native build.
inline std::vector<std::string> EmulatorWords() {
    std::vector<std::string> words;
    std::istringstream joined(TESK_CLI_EMULATOR);
    for (std::string word; std::getline(joined, word, '|');) {
        words.push_back(word);
    }
    return words;
}

// The command line that runs `tool` with `arguments`: under the emulator in a
// cross build, with the loader's variables `loaderVariables` ("LD_...=value")
// handed to the emulated tool alone with -E. In the emulator's own
// environment they would also reach the build machine's loader, which cannot
// load a library of the target and says so on standard error.
inline std::vector<std::string> ToolCommand(const std::vector<std::string> &arguments,
                                            const std::vector<std::string> &loaderVariables = {},
                                            const std::string &tool = TESK_CLI_TOOL) {
    std::vector<std::string> argv = EmulatorWords();
    for (const std::string &entry : loaderVariables) {
        argv.insert(argv.end(), {"-E", entry});
    }
    argv.push_back(tool);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Where a started program's standard output goes: the file that
// ToolResult::out collects, or one that cannot take it. With `fileLimit`, a
// write past that many bytes of the collected files fails, as on a disk that
// fills up part way.
struct OutputSink {
    enum class Kind { kCollected, kFullDevice, kClosedPipe };
    Kind kind = Kind::kCollected;
    rlim_t fileLimit = RLIM_INFINITY;
};

// The descriptor of the sink's end, opened in the child; -1 on failure.
inline int OpenSink(const OutputSink &sink, const std::string &outPath) {
    switch (sink.kind) {
    case OutputSink::Kind::kFullDevice:
        return open("/dev/full", O_WRONLY);
    case OutputSink::Kind::kClosedPipe: {
        int ends[2];
        if (pipe(ends) != 0) {
            return -1;
        }
        close(ends[0]);
        return ends[1];
    }
    case OutputSink::Kind::kCollected:
        break;
    }
    return open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

// The limit set, and its signal ignored so that the write fails instead.
inline bool LimitFiles(const OutputSink &sink) {
    if (sink.fileLimit == RLIM_INFINITY) {
        return true;
    }
    const rlimit limit{sink.fileLimit, sink.fileLimit};
    return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A program started and not yet waited for, with the folder of its outputs.
struct StartedProgram {
    pid_t pid = -1;
    fs::path outputs;
};

// Starts any program (found on PATH) as RunProgram runs it (see there).
inline StartedProgram StartProgram(std::vector<std::string> argv,
                                   const std::vector<std::string> &environment,
                                   const OutputSink &sink = {}) {
    static int started = 0;
    const fs::path outputs =
        fs::path(ScratchFolder()) / ("teskservice-run-" + std::to_string(++started));
    fs::create_directories(outputs);
    const std::string outPath = (outputs / "out").string();
    const std::string errPath = (outputs / "err").string();

    std::vector<char *> argvPointers;
    for (std::string &argument : argv) {
        argvPointers.push_back(argument.data());
    }
    argvPointers.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name =
            std::string_view(*entry).substr(0, std::string_view(*entry).find('=') + 1);
        const bool replaced =
            std::any_of(environment.begin(), environment.end(),
                        [&](const std::string &given) { return given.rfind(name, 0) == 0; });
        if (name != "TESK_ROOT=" && !replaced) {
            env.emplace_back(*entry);
        }
    }
    std::vector<char *> envPointers;
    for (std::string &entry : env) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        const int out = OpenSink(sink, outPath);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || none < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            dup2(none, 0) < 0 || !LimitFiles(sink)) {
            _exit(126);
        }
        execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        _exit(127);
    }
    return {child, outputs};
}

// Waits for a started program and collects what it printed.
inline ToolResult FinishProgram(const StartedProgram &started) {
    ToolResult result;
    int status = 0;
    if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    result.out = ReadFile(started.outputs / "out");
    result.err = ReadFile(started.outputs / "err");
    fs::remove_all(started.outputs);
    return result;
}

// Runs any program (found on PATH) with no shell, so any bytes reach it as
// they are, in the test's environment less TESK_ROOT plus `environment`
// ("NAME=value" entries). Output is collected in files, so that a long one
// cannot block the program.
inline ToolResult RunProgram(std::vector<std::string> argv,
                             const std::vector<std::string> &environment = {}) {
    return FinishProgram(StartProgram(std::move(argv), environment));
}

// Starts the tool with `arguments` in the test's environment plus
// `environment`, as RunTool runs it.
inline StartedProgram StartTool(const std::vector<std::string> &arguments,
                                const std::vector<std::string> &environment = {},
                                const std::string &tool = TESK_CLI_TOOL,
                                const OutputSink &sink = {}) {
    const bool emulated = !EmulatorWords().empty();
    std::vector<std::string> loaderVariables;
    std::vector<std::string> processEnvironment;
    for (const std::string &entry : environment) {
        (emulated && entry.rfind("LD_", 0) == 0 ? loaderVariables : processEnvironment)
            .push_back(entry);
    }
    return StartProgram(ToolCommand(arguments, loaderVariables, tool), processEnvironment, sink);
}

// Runs the tool with `arguments` (see RunProgram).
inline ToolResult RunTool(const std::vector<std::string> &arguments,
                          const std::vector<std::string> &environment = {},
                          const std::string &tool = TESK_CLI_TOOL, const OutputSink &sink = {}) {
    return FinishProgram(StartTool(arguments, environment, tool, sink));
}

// A sanitizer build refuses a preloaded library ahead of its runtime unless
// told that the order is meant: the entry that tells it, with the sanitizer
// options of the test's environment.
inline std::string PreloadAllowed() {
    const char *given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
           (given != nullptr ? std::string(":") + given : "");
}

// The describe query as the tool finds it: the stand-in's own, none at all
// (as on the appliance's own platform), or one that answers no topic.
enum class DescribeQuery { kStandin, kAbsent, kAnsweringNothing };

// The environment entries that give the tool `query`, for RunTool.
inline std::vector<std::string> DescribeQueryEnvironment(DescribeQuery query) {
    switch (query) {
    case DescribeQuery::kAbsent: {
        const char *given = std::getenv("LD_LIBRARY_PATH");
        return {std::string("LD_LIBRARY_PATH=" TESK_UNDESCRIBED_PLATFORM) +
                (given != nullptr && given[0] != '\0' ? std::string(":") + given : "")};
    }
    case DescribeQuery::kAnsweringNothing:
        return {"LD_PRELOAD=" TESK_REFUSING_QUERY, PreloadAllowed()};
    case DescribeQuery::kStandin:
        break;
    }
    return {};
}

// Every file and folder below `folder`, with its mode and content: two
// snapshots are equal exactly when nothing below it changed.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot TakeSnapshot(const fs::path &folder) {
    Snapshot snapshot;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::file_status status = entry->symlink_status();
        const std::string mode = std::to_string(static_cast<int>(status.permissions())) + " ";
        const std::string name = fs::relative(entry->path(), folder).string();
        snapshot[name] =
            fs::is_regular_file(status) ? mode + ReadFile(entry->path()) : mode + "(not a file)";
    }
    return snapshot;
}

// The names whose entries differ between two snapshots.
inline std::vector<std::string> Changes(const Snapshot &before, const Snapshot &after) {
    std::vector<std::string> changed;
    for (const auto &[name, entry] : before) {
        const auto found = after.find(name);
        if (found == after.end() || found->second != entry) {
            changed.push_back(name);
        }
    }
    for (const auto &[name, entry] : after) {
        if (before.count(name) == 0) {
            changed.push_back(name);
        }
    }
    return changed;
}

// The fixed system paths that the add-on and volume map subcommands use.
inline const std::vector<std::string> kFixedFolders = {"/usr/local/etc/rc.d", "/usr/tesk/bin",
                                                       "/usr/tesk/etc"};

// A scratch copy of the demo appliance, removed afterwards. With
// `privateFixedFolders`, the fixed system paths are covered by private empty
// folders filled with the demo's own files, so that the tool never touches
// the machine's; a test skips when that cannot be had here.
class DemoRootTest : public testing::Test {
protected:
    void SetUp() override {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ = fs::path(ScratchFolder()) / ("teskservice-demo-" + name);
        fs::remove_all(root_);
        fs::copy(TESK_DEMO_ROOT, root_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root_); }

    // False (with the test skipped) when private folders cannot be had.
    bool CoverFixedFolders() {
        for (const std::string &folder : kFixedFolders) {
            folders_.push_back(std::make_unique<privatemount::PrivateFolder>(folder));
            if (!folders_.back()->ok()) {
                skipReason_ = folders_.back()->error();
                return false;
            }
            fs::copy(root_ / ("fixed-paths" + folder), folder, fs::copy_options::recursive);
        }
        return true;
    }

    ToolResult Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", root_.string()});
        return RunTool(arguments);
    }

    // Replaces the demo's services by `services` ("name" -> file content).
    // The demo's setting group goes too: its skip list names demo services.
    void UseServices(const std::vector<std::pair<std::string, std::string>> &services) {
        WriteFile(root_ / "settings.conf", "[platform]\normix = yes\n");
        fs::remove_all(root_ / "services");
        fs::create_directory(root_ / "services");
        for (const auto &[name, content] : services) {
            WriteFile(root_ / "services" / name, content);
        }
    }

    std::string Journal() const { return ReadFile(root_ / "journal.log"); }
    std::string Activity() const { return ReadFile(root_ / "activity.log"); }

    fs::path root_;
    std::string skipReason_;
    std::vector<std::unique_ptr<privatemount::PrivateFolder>> folders_;
};

// The action and target fields of each journal line ("pause netshare"),
// without time and process id.
inline std::vector<std::string> JournalActions(const std::string &journal) {
    std::vector<std::string> actions;
    std::istringstream lines(journal);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() >= 4) {
            actions.push_back(fields[2] + " " + fields[3]);
        }
    }
    return actions;
}

// A service file of the given status and dependencies; `extra` goes into
// the [service] section and may open sections of its own.
inline std::string ServiceText(const std::string &status, const std::vector<std::string> &depends,
                               const std::string &extra = "") {
    std::string text = "[service]\nstatus = " + status + "\n" + extra + "\n[depend]\n";
    for (const std::string &depend : depends) {
        text += depend + "\n";
    }
    return text;
}

inline std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The manual's entry of a command: its font line after ".TP" that begins
// with its name, and with `withText` the text below it up to the next entry
// or section; troff's escapes "\\-" undone.
inline std::string ManualEntry(const std::string &path, bool withText = false) {
    std::vector<std::string> lines = Lines(ReadFile(TESK_MAN_PAGE));
    for (std::string &line : lines) {
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) {
            line.erase(at, 1);
        }
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        const std::size_t start = line.find(' ') + 1;
        const std::string name = line.substr(start + (line[start] == '"' ? 1 : 0));
        if (lines[i - 1] != ".TP" || line.rfind(".B", 0) != 0 || name.rfind(path, 0) != 0 ||
            (name.size() != path.size() && name[path.size()] != ' ' && name[path.size()] != '"')) {
            continue;
        }
        std::string entry = line;
        for (std::size_t j = i + 1; withText && j < lines.size(); ++j) {
            if (lines[j] == ".TP" || lines[j].rfind(".SS", 0) == 0 ||
                lines[j].rfind(".SH", 0) == 0) {
                break;
            }
            entry += "\n" + lines[j];
        }
        return entry;
    }
    return "";
}

}  // namespace clitest
