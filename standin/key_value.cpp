// Key/value files: one `key=value` per line, each change an atomic
// replacement made under an advisory lock on `<file>.lock`.
#include <variant>

#include "parsers.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// Reads, edits and (when the edit changed something) replaces the file, all
// under the file's lock, so that concurrent writers lose nothing. `edit`
// returns whether it changed the file.
template <typename Edit>
int UpdateKeyValueFile(const std::string &path, bool createWhenMissing, Edit &&edit) {
    const std::optional<FileLock> lock = FileLock::Acquire(path + ".lock");
    if (!lock) {
        return -1;
    }
    const FileText current = ReadFileText(path);
    if (current.outcome == ReadOutcome::kFailed) {
        return -1;
    }
    if (current.outcome == ReadOutcome::kMissing && !createWhenMissing) {
        return 0;
    }
    Parsed<KeyValueFile> parsed = ParseKeyValue(current.text);
    KeyValueFile *file = std::get_if<KeyValueFile>(&parsed);
    if (file == nullptr) {
        return STANDIN_FAIL(kErrMalformedFile);
    }
    if (!edit(*file) && current.outcome == ReadOutcome::kRead) {
        return 0;
    }
    return ReplaceFileAtomically(path, FormatKeyValue(*file)) ? 0 : -1;
}

}  // namespace

extern "C" {

int TLIBCFileSetKeyValue(const char *file, const char *key, const char *value, int /*flags*/) {
    if (file == nullptr || file[0] == '\0' || key == nullptr || value == nullptr ||
        !IsValidKey(key) || !IsValidValue(value)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        return UpdateKeyValueFile(
            file, true, [&](KeyValueFile &contents) { return KeyValueSet(contents, key, value); });
    });
}

int TLIBCFileRemoveKey(const char *file, const char *key) {
    if (file == nullptr || file[0] == '\0' || key == nullptr || !IsValidKey(key)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    // An absent key (or file) is already gone: success, nothing written.
    return Guarded(-1, [&]() {
        return UpdateKeyValueFile(
            file, false, [&](KeyValueFile &contents) { return KeyValueRemove(contents, key); });
    });
}

}  // extern "C"
