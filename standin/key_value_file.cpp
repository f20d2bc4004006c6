/*
 * Holds a key/value file as a list of lines and edits it in place, so that unrelated lines keep
 * their text and order. Keys and values are compared and stored exactly, blanks included: "a =1"
 * has the key "a ". KeyValueSet does not check its input, so a caller runs KeyFault and ValueFault
 * first.
 */
#include "key_value_file.h"

#include <algorithm>
#include <utility>

namespace tesk::standin {

namespace {

// The key of a `key=value` line, exactly as written; nullopt for other lines.
std::optional<std::string_view> LineKey(std::string_view line) {
    // The first '=' ends the key, so "a=b=c" has the key "a" and the value "b=c".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(0, equals);
}

}  // namespace

Parsed<KeyValueFile> ParseKeyValue(std::string_view text) {
    KeyValueFile file;
    const std::vector<std::string_view> textLines = lines::SplitLines(text);
    for (std::size_t i = 0; i < textLines.size(); ++i) {
        if (textLines[i].find('\0') != std::string_view::npos) {
            return lines::Fault(i + 1, "NUL byte in line");
        }
        file.lines.emplace_back(textLines[i]);
    }
    return file;
}

std::string FormatKeyValue(const KeyValueFile &file) {
    std::string text;
    for (const std::string &line : file.lines) {
        text += line;
        text += '\n';
    }
    return text;
}

const char *KeyFault(std::string_view key) {
    if (key.empty()) {
        return "an empty key would not read back";
    }
    if (key.find('=') != std::string_view::npos) {
        return "a key cannot hold '=', which ends the key";
    }
    // A key shares its line with the value, so the same bytes would break it.
    return ValueFault(key);
}

const char *ValueFault(std::string_view value) {
    // The explicit length 3 keeps the NUL in the set; without it the view would end before that
    // byte.
    if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        return "a line break or NUL would end the line early";
    }
    return nullptr;
}

bool IsValidKey(std::string_view key) { return KeyFault(key) == nullptr; }

bool IsValidValue(std::string_view value) { return ValueFault(value) == nullptr; }

std::vector<std::string> KeyValueKeys(const KeyValueFile &file) {
    std::vector<std::string> keys;
    for (const std::string &line : file.lines) {
        const std::optional<std::string_view> key = LineKey(line);
        if (key && std::find(keys.begin(), keys.end(), *key) == keys.end()) {
            keys.emplace_back(*key);
        }
    }
    return keys;
}

std::optional<std::string> KeyValueGet(const KeyValueFile &file, std::string_view key) {
    for (const std::string &line : file.lines) {
        // A line without '=' gives nullopt, which equals no key, not even an empty one. The first
        // match wins, the same line that KeyValueSet rewrites.
        if (LineKey(line) == key) {
            // Skips the key and its '=': for "ab=c" the value starts at 3, and "ab=" gives an
            // empty value, not nullopt.
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

bool KeyValueSet(KeyValueFile &file, std::string_view key, std::string_view value) {
    const std::string wanted = std::string(key) + "=" + std::string(value);
    bool found = false;
    bool changed = false;
    std::vector<std::string> lines;
    lines.reserve(file.lines.size() + 1);
    for (std::string &line : file.lines) {
        if (LineKey(line) != key) {
            lines.push_back(std::move(line));
        } else if (!found) {
            found = true;
            changed = line != wanted;
            lines.push_back(wanted);
        } else {
            // A later duplicate is dropped by not copying it. Setting a to 1 in {a=1, b=2, a=3}
            // leaves {a=1, b=2} and reports a change, although the first line already matched.
            changed = true;
        }
    }
    if (!found) {
        lines.push_back(wanted);
        changed = true;
    }
    // Needed even when nothing changed, because the loop has moved the strings out of the old
    // list.
    file.lines = std::move(lines);
    return changed;
}

bool KeyValueRemove(KeyValueFile &file, std::string_view key) {
    const auto removed =
        std::erase_if(file.lines, [key](const std::string &line) { return LineKey(line) == key; });
    return removed > 0;
}

}  // namespace tesk::standin
