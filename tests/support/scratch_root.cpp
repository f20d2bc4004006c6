#include "scratch_root.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

fs::path ScratchParent() {
    const char *chosen = std::getenv("TESK_TEST_TMPDIR");
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    if (access("/dev/shm", W_OK | X_OK) == 0) {
        return "/dev/shm";
    }
    return fs::temp_directory_path();
}

}  // namespace

ScratchRoot::ScratchRoot(const std::string &tag, std::initializer_list<const char *> folders) {
    std::string pattern = (ScratchParent() / ("tesk-" + tag + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
    for (const char *folder : folders) {
        fs::create_directory(Path(folder));
    }
    Use();
}

ScratchRoot::~ScratchRoot() {
    unsetenv("TESK_ROOT");
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchRoot::Use() const { setenv("TESK_ROOT", path_.c_str(), 1); }

void ScratchRoot::WriteFile(const std::string &relative, const std::string &text) const {
    std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + relative);
    }
}

std::string ScratchRoot::ReadFile(const std::string &relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchRoot::Exists(const std::string &relative) const { return fs::exists(Path(relative)); }

struct stat ScratchRoot::Stat(const std::string &relative) const {
    struct stat status {};
    if (stat(Path(relative).c_str(), &status) != 0) {
        throw std::runtime_error("cannot stat " + relative);
    }
    return status;
}

std::vector<std::string> ScratchRoot::List(const std::string &relativeFolder) const {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(Path(relativeFolder))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> SplitTabs(const std::string &line) {
    std::vector<std::string> fields;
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
