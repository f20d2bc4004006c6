// tesk-standin: the stand-in's own root helper (see root_tool.h).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "root_tool.h"

namespace {

namespace tool = tesk::standin::tool;

constexpr const char *kUsage =
    "usage: tesk-standin init ROOT\n"
    "       tesk-standin add-service ROOT NAME [--unsupported] [--status N]\n"
    "                    [--attribute KEY=VALUE]... [--hook ACTION=PROGRAM]...\n"
    "                    [--job NAME]... [--share NAME]... [--volume PATH]... [--depend NAME]...\n"
    "       tesk-standin validate ROOT\n"
    "init makes a minimal registry in an empty folder, add-service writes one\n"
    "service file, validate names every syntax fault of the root's files with\n"
    "file and line. What the registry means to the library (unknown services,\n"
    "missing programs) is checked by `teskservice --root ROOT check`.\n";

// Exit code 2 is kept for a wrong command line, so that a script can tell it from the 1 that
// Report and Validate return for work that failed or files with faults.
int Usage(const std::string &why) {
    std::cerr << "tesk-standin: " << why << "\n" << kUsage;
    return 2;
}

// Turns the convention of InitRoot and AddService, an empty string for success and otherwise the
// reason, into an exit code.
int Report(const std::string &failure) {
    if (failure.empty()) {
        return 0;
    }
    std::cerr << "tesk-standin: " << failure << "\n";
    return 1;
}

// The options of add-service; empty on success, otherwise the usage fault.
std::string ParseService(const std::vector<std::string> &words, tool::ServiceSpec &service) {
    // The table points into the caller's service, so a push_back below fills the spec directly.
    // These options may be repeated and their values keep the order of the command line.
    const std::pair<std::string_view, std::vector<std::string> *> lists[] = {
        {"--attribute", &service.attributes},
        {"--hook", &service.hooks},
        {"--job", &service.jobs},
        {"--share", &service.shares},
        {"--volume", &service.volumes},
        {"--depend", &service.depends},
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // Tested before the check for a following word, because this option takes no value and may
        // therefore stand last.
        if (word == "--unsupported") {
            service.supported = false;
            continue;
        }
        if (i + 1 == words.size()) {
            return "unknown option or option without its value: " + word;
        }
        // The next word is taken as the value whatever it looks like: "--job --share" gives a job
        // named "--share".
        const std::string &value = words[++i];
        if (word == "--status") {
            char *end = nullptr;
            const long status = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "12x" leaves end at 'x' and is
            // refused. An empty value would leave end on the terminator and needs its own test. A
            // number too large for long comes back as LONG_MAX and fails the range test, which
            // also makes the cast to int lossless.
            if (value.empty() || *end != '\0' || status < 0 || status > 1000) {
                return "--status takes a status code (an integer), not '" + value + "'";
            }
            service.status = static_cast<int>(status);
            continue;
        }
        bool known = false;
        for (const auto &[name, list] : lists) {
            if (word == name) {
                list->push_back(value);
                known = true;
            }
        }
        if (!known) {
            return "unknown option: " + word;
        }
    }
    return "";
}

int Validate(const std::string &root) {
    const std::vector<tool::Problem> problems = tool::ValidateRoot(root);
    std::set<std::string> files;
    for (const tool::Problem &problem : problems) {
        std::cout << tool::Describe(problem) << "\n";
        // The set counts a file once however many faults it has: two faults in one file and one in
        // another read "3 problem(s) in 2 file(s)".
        files.insert(problem.file);
    }
    if (!problems.empty()) {
        std::cout << root << ": " << problems.size() << " problem(s) in " << files.size()
                  << " file(s); the stand-in fails every call on a malformed file\n";
        return 1;
    }
    std::cout << root << ": every file reads; `teskservice --root " << root
              << " check` tells what the registry means to the library\n";
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (words.size() < 2) {
        return Usage("a command and a root are needed");
    }
    const std::string &command = words[0];
    const std::string &root = words[1];
    if (command == "init" && words.size() == 2) {
        return Report(tool::InitRoot(root));
    }
    if (command == "validate" && words.size() == 2) {
        return Validate(root);
    }
    if (command == "add-service" && words.size() >= 3) {
        tool::ServiceSpec service;
        service.name = words[2];
        // With exactly three words the range of options is empty, and the service keeps the
        // defaults of ServiceSpec.
        if (std::string fault = ParseService({words.begin() + 3, words.end()}, service);
            !fault.empty()) {
            return Usage(fault);
        }
        return Report(tool::AddService(root, service));
    }
    return Usage("unknown command or wrong number of arguments: " + command);
}
