/*
 * Turns the settings text into nested maps of group, key and values. It checks the shape of each
 * entry and the yes or no of `ormix`; other values stay as text for their readers to judge, as
 * HookTimeLimit does with hook-timeout.
 */
#include "settings_file.h"

#include <utility>

#include "ini_document.h"

namespace tesk::standin {

using lines::Fault;
using lines::KeyAndValue;
using lines::SplitKeyValue;

Parsed<Settings> ParseSettings(std::string_view text) {
    Parsed<IniDocument> parsed = ParseIni(text);
    if (ParseError *error = std::get_if<ParseError>(&parsed)) {
        return std::move(*error);
    }
    Settings settings;
    std::optional<ParseError> error =
        ForEachEntry(std::get<IniDocument>(parsed),
                     [&settings](std::string_view group, std::string_view entry,
                                 std::size_t line) -> std::optional<ParseError> {
                         const std::optional<KeyAndValue> pair = SplitKeyValue(entry);
                         if (!pair) {
                             return Fault(line, "expected key = value");
                         }
                         if (group == "platform" && pair->key == "ormix") {
                             const std::optional<bool> flag = lines::ParseYesNo(pair->value);
                             if (!flag) {
                                 return Fault(line, "ormix must be yes or no");
                             }
                             settings.ormix = *flag;
                         }
                         auto &keys = settings.groups[std::string(group)];
                         // Appends rather than overwrites: two hook-timeout lines give two values,
                         // which HookSeconds then refuses.
                         keys[std::string(pair->key)].emplace_back(pair->value);
                         return std::nullopt;
                     });
    if (error) {
        return std::move(*error);
    }
    // Adds the groups that have no entries, leaving filled ones as they are. Without this,
    // AppendSetting would fail with kErrNotFound for an empty group instead of answering 0.
    for (const IniSection &section : std::get<IniDocument>(parsed).sections) {
        if (!section.name.empty()) {
            settings.groups.try_emplace(section.name);
        }
    }
    return settings;
}

}  // namespace tesk::standin
