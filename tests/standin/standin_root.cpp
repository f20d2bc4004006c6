#include "standin_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace fs = std::filesystem;

namespace {

Lines SplitLines(const std::string &text) {
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

Lines SplitTabs(const std::string &line) {
    Lines fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// A memory file system where there is one: every stand-in write syncs the
// file and its folder, which costs milliseconds each on a disk.
fs::path ScratchFolder() {
    std::error_code error;
    if (const char *chosen = std::getenv("TESK_TEST_TMPDIR"); chosen != nullptr) {
        return chosen;
    }
    if (fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

}  // namespace

StandinRoot::StandinRoot() {
    std::string pattern = (ScratchFolder() / "tesk-standin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    fs::create_directory(Path("services"));
    fs::create_directory(Path("initjobs"));
    fs::create_directory(Path("hooks"));
    setenv("TESK_ROOT", path_.c_str(), 1);
}

StandinRoot::~StandinRoot() {
    unsetenv("TESK_ROOT");
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void StandinRoot::WriteFile(const std::string &relative, const std::string &text) const {
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + relative);
    }
}

std::string StandinRoot::ReadFile(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool StandinRoot::Exists(const std::string &relative) const { return fs::exists(Path(relative)); }

struct stat StandinRoot::Stat(const std::string &relative) const {
    struct stat status {};
    if (stat(Path(relative).c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + relative);
    }
    return status;
}

Lines StandinRoot::List(const std::string &relativeFolder) const {
    Lines names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Path(relativeFolder))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void StandinRoot::WriteScript(const std::string &relative, const std::string &body) const {
    WriteFile(relative, "#!/bin/sh\n" + body);
    fs::permissions(Path(relative), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
}

void StandinRoot::WriteRecordingScript(const std::string &relative, const std::string &tag,
                                       int status) const {
    WriteScript(relative, "echo \"" + tag + " $*\" >> '" + Path("run.log") + "'\nexit " +
                              std::to_string(status) + "\n");
}

Lines StandinRoot::RunLog() const { return SplitLines(ReadFile("run.log")); }

std::vector<Lines> StandinRoot::JournalEntries() const {
    std::vector<Lines> entries;
    for (const std::string &line : SplitLines(ReadFile("journal.log"))) {
        Lines fields = SplitTabs(line);
        EXPECT_GE(fields.size(), 4u) << line;
        EXPECT_THAT(fields[0],
                    testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{6}Z"));
        EXPECT_THAT(fields[1], testing::MatchesRegex("[0-9]+")) << line;
        fields.erase(fields.begin(), fields.begin() + 2);
        entries.push_back(fields);
    }
    return entries;
}

Lines Entries(const SzList *list) {
    Lines entries;
    for (int i = 0; i < list->count; ++i) {
        entries.emplace_back(list->items[i]);
    }
    return entries;
}

SzList *MakeList(const Lines &entries) {
    SzList *list = TLIBCSzListAlloc(1024);
    for (const std::string &entry : entries) {
        TLIBCSzListPush(&list, entry.c_str());
    }
    return list;
}

void PrintTo(const CallOutcome &outcome, std::ostream *out) {
    *out << "result " << outcome.result << ", error 0x" << std::hex << outcome.error << std::dec;
}

CallOutcome CallWithinLimit(const std::function<int()> &call, const std::string &fifo) {
    // Far beyond what any call of the stand-in takes.
    constexpr auto kHangLimit = std::chrono::seconds(30);
    std::future<CallOutcome> outcome = std::async(std::launch::async, [&call] {
        const int result = call();
        return CallOutcome{result, TLIBCErrGet()};
    });
    if (outcome.wait_for(kHangLimit) == std::future_status::timeout) {
        ADD_FAILURE() << "the call waited on the FIFO " << fifo;
        close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return outcome.get();
}
