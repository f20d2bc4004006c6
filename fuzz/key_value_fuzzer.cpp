// Key/value files: parsing never fails badly and a file reads back as it was
// written; setting or removing a key changes exactly that key, reports a
// change exactly when the text changed, and leaves every other key's value.
#include <set>
#include <variant>

#include "fuzz_support.h"
#include "parsers.h"

namespace {

using namespace tesk::standin;

// Every key written in the file, as KeyValueGet would look it up.
std::set<std::string> KeysOf(const KeyValueFile &file) {
    std::set<std::string> keys;
    for (const std::string &line : file.lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            keys.insert(line.substr(0, equals));
        }
    }
    return keys;
}

KeyValueFile Reread(const KeyValueFile &file) {
    Parsed<KeyValueFile> again = ParseKeyValue(FormatKeyValue(file));
    FUZZ_CHECK(std::holds_alternative<KeyValueFile>(again));
    FUZZ_CHECK(std::get<KeyValueFile>(again).lines == file.lines);
    return std::get<KeyValueFile>(again);
}

void CheckOthersKept(const KeyValueFile &before, const KeyValueFile &after, std::string_view key) {
    for (const std::string &other : KeysOf(before)) {
        if (other != key) {
            FUZZ_CHECK(KeyValueGet(after, other) == KeyValueGet(before, other));
        }
    }
}

// The edit's first byte says set (even) or remove (odd); its first line after
// that is the key, its second the value.
void CheckEdit(const KeyValueFile &before, std::string_view edit) {
    const bool set = static_cast<unsigned char>(edit.front()) % 2 == 0;
    const std::vector<std::string> lines = tesk::fuzz::EditLines(edit.substr(1));
    const std::string key = lines.empty() ? std::string() : lines[0];
    const std::string value = lines.size() < 2 ? std::string() : lines[1];
    if (!IsValidKey(key) || !IsValidValue(value)) {
        return;
    }
    KeyValueFile after = before;
    const bool changed = set ? KeyValueSet(after, key, value) : KeyValueRemove(after, key);
    FUZZ_CHECK(changed == (FormatKeyValue(after) != FormatKeyValue(before)));
    const KeyValueFile reread = Reread(after);
    if (set) {
        FUZZ_CHECK(KeyValueGet(reread, key) == value);
    } else {
        FUZZ_CHECK(!KeyValueGet(reread, key).has_value());
    }
    CheckOthersKept(before, reread, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const tesk::fuzz::Input input = tesk::fuzz::SplitInput(data, size);
    Parsed<KeyValueFile> parsed = ParseKeyValue(input.text);
    if (const ParseError *error = std::get_if<ParseError>(&parsed)) {
        FUZZ_CHECK(error->line >= 1 && !error->message.empty());
        return 0;
    }
    const KeyValueFile &file = std::get<KeyValueFile>(parsed);
    Reread(file);
    for (const std::string &key : KeysOf(file)) {
        FUZZ_CHECK(KeyValueGet(file, key).has_value());
    }
    if (!input.edit.empty()) {
        CheckEdit(file, input.edit);
    }
    return 0;
}
