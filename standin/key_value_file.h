// Key/value files: one `key=value` per line; other lines are kept as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

struct KeyValueFile {
    std::vector<std::string> lines;
};

Parsed<KeyValueFile> ParseKeyValue(std::string_view text);
std::string FormatKeyValue(const KeyValueFile &file);

bool IsValidKey(std::string_view key);
bool IsValidValue(std::string_view value);
// Why a key or value would not read back as itself, in words; nullptr when it would.
const char *KeyFault(std::string_view key);
const char *ValueFault(std::string_view value);

// The keys of the file's key=value lines, in order, each once.
std::vector<std::string> KeyValueKeys(const KeyValueFile &file);
std::optional<std::string> KeyValueGet(const KeyValueFile &file, std::string_view key);
// Sets the key's first line to the value and drops later lines of the same key;
// appends a line when the key is absent. True when the file changed.
bool KeyValueSet(KeyValueFile &file, std::string_view key, std::string_view value);
// Drops every line of the key. True when the file changed.
bool KeyValueRemove(KeyValueFile &file, std::string_view key);

}  // namespace tesk::standin
