// Key/value files: one `key=value` per line, each change an atomic
// replacement made under an advisory lock on the lock file beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <variant>

#include "parsers.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// Links followed at most this deep, as the kernel does.
constexpr int kMostLinks = 40;

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a write of `path` changes: where the path is a link (which only
// the owner of its folder can place), the file the link points to, as an
// editor would change it; the link stays. nullopt with the error recorded
// for a loop of links.
std::optional<std::string> WriteTarget(std::string path) {
    for (int depth = 0; depth < kMostLinks; ++depth) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            break;
        }
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            target.insert(0, FolderOf(path) + "/");
        }
        path = std::move(target);
    }
    STANDIN_ERROR(kErrIo);
    return std::nullopt;
}

// Reads, edits and (when the edit changed something) replaces the file, all
// under the file's lock, so that concurrent writers lose nothing. `edit`
// returns whether it changed the file. The file, its lock and its temporary
// file are opened in the file's folder without following a link.
template <typename Edit>
int UpdateKeyValueFile(const std::string &path, bool createWhenMissing, Edit &&edit) {
    const std::optional<std::string> target = WriteTarget(path);
    if (!target) {
        return -1;
    }
    const std::optional<Folder> folder = Folder::At(FolderOf(*target));
    if (!folder) {
        return -1;
    }
    const std::string name = BaseOf(*target);
    const std::optional<FileLock> lock = FileLock::Acquire(*folder, name);
    if (!lock) {
        return -1;
    }
    const FileText current = ReadFileText(*folder, name, kTableFileLimit);
    if (current.outcome == ReadOutcome::kFailed) {
        return -1;
    }
    if (current.outcome == ReadOutcome::kMissing && !createWhenMissing) {
        return 0;
    }
    Parsed<KeyValueFile> parsed = ParseKeyValue(current.text);
    KeyValueFile *file = std::get_if<KeyValueFile>(&parsed);
    if (file == nullptr) {
        const ParseError &fault = std::get<ParseError>(parsed);
        ReportMalformed(*target, fault.line, fault.message);
        return -1;
    }
    if (!edit(*file) && current.outcome == ReadOutcome::kRead) {
        return 0;
    }
    return ReplaceFileAtomically(*folder, name, FormatKeyValue(*file), kTableFileLimit) ? 0 : -1;
}

// A key or value the file cannot hold is refused with a line that says why.
bool CheckKeyAndValue(const char *file, const char *key, const char *value) {
    const char *fault = KeyFault(key);
    if (fault == nullptr && value != nullptr) {
        fault = ValueFault(value);
    }
    if (fault != nullptr) {
        RefuseEntry("key", key, "[" + std::string(file) + "]", fault, "the key/value file");
    }
    return fault == nullptr;
}

}  // namespace

namespace tesk::standin {

namespace {

// The file as a write of `path` would find it: nullopt when it cannot be
// read, an empty file when it is absent.
std::optional<KeyValueFile> KeyValueFileNow(const std::string &path) {
    const std::optional<std::string> target = WriteTarget(path);
    const std::optional<Folder> folder =
        target ? Folder::At(FolderOf(*target)) : std::optional<Folder>();
    if (!folder) {
        return std::nullopt;
    }
    const FileText current = ReadFileText(*folder, BaseOf(*target), kTableFileLimit);
    if (current.outcome == ReadOutcome::kMissing) {
        return KeyValueFile{};
    }
    Parsed<KeyValueFile> parsed = ParseKeyValue(current.text);
    KeyValueFile *file = std::get_if<KeyValueFile>(&parsed);
    if (current.outcome == ReadOutcome::kFailed || file == nullptr) {
        return std::nullopt;
    }
    return std::move(*file);
}

}  // namespace

std::optional<std::optional<std::string>> KeyValueNow(const std::string &path,
                                                      const std::string &key) {
    const std::optional<KeyValueFile> file = KeyValueFileNow(path);
    if (!file) {
        return std::nullopt;
    }
    return KeyValueGet(*file, key);
}

std::optional<std::vector<std::string>> KeyValueKeysNow(const std::string &path) {
    const std::optional<KeyValueFile> file = KeyValueFileNow(path);
    if (!file) {
        return std::nullopt;
    }
    return KeyValueKeys(*file);
}

}  // namespace tesk::standin

extern "C" {

int TLIBCFileSetKeyValue(const char *file, const char *key, const char *value, int /*flags*/) {
    if (file == nullptr || file[0] == '\0' || key == nullptr || value == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        if (!CheckKeyAndValue(file, key, value)) {
            return -1;
        }
        return UpdateKeyValueFile(
            file, true, [&](KeyValueFile &contents) { return KeyValueSet(contents, key, value); });
    });
}

int TLIBCFileRemoveKey(const char *file, const char *key) {
    if (file == nullptr || file[0] == '\0' || key == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    // An absent key (or file) is already gone: success, nothing written.
    return Guarded(-1, [&]() {
        if (!CheckKeyAndValue(file, key, nullptr)) {
            return -1;
        }
        return UpdateKeyValueFile(
            file, false, [&](KeyValueFile &contents) { return KeyValueRemove(contents, key); });
    });
}

}  // extern "C"
