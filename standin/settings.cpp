// Global setting groups and the device kind, from <root>/settings.conf.
#include <variant>

#include "parsers.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

constexpr const char *kSettingsFile = "settings.conf";

// The settings as they are now; a missing file means no settings at all.
std::optional<Settings> LoadSettings() {
    const FileText file = ReadRootFile(kSettingsFile, kTableFileLimit);
    if (file.outcome == ReadOutcome::kMissing) {
        return Settings{};
    }
    if (file.outcome == ReadOutcome::kFailed) {
        return std::nullopt;
    }
    Parsed<Settings> parsed = ParseSettings(file.text);
    if (Settings *settings = std::get_if<Settings>(&parsed)) {
        return std::move(*settings);
    }
    const ParseError &fault = std::get<ParseError>(parsed);
    ReportMalformed(RootPath(kSettingsFile), fault.line, fault.message);
    return std::nullopt;
}

int AppendSetting(const char *group, const char *key, SzList **ppList) {
    const std::optional<Settings> settings = LoadSettings();
    if (!settings) {
        return -1;
    }
    // An unknown group fails, so that a mistyped group never reads as "no entries".
    const auto found = settings->groups.find(std::string_view(group));
    if (found == settings->groups.end()) {
        return STANDIN_FAIL(kErrNotFound);
    }
    const auto values = found->second.find(std::string_view(key));
    if (values == found->second.end()) {
        return 0;
    }
    const int before = (*ppList)->count;
    for (const std::string &value : values->second) {
        if (TLIBCSzListPush(ppList, value.c_str()) < 0) {
            while ((*ppList)->count > before) {
                TLIBCSzListPop(*ppList);
            }
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int TLIBServiceGlobalSettingGet(const char *group, const char *key, SzList **ppList) {
    if (group == nullptr || key == nullptr || ppList == nullptr || *ppList == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return AppendSetting(group, key, ppList); });
}

// No failure value: a settings file that cannot be read or parsed answers 0
// with its error recorded (and logged by name) for the caller to look at.
int TLIBCIsOrmix(void) {
    return Guarded(0, []() {
        const std::optional<Settings> settings = LoadSettings();
        return settings && settings->ormix ? 1 : 0;
    });
}

}  // extern "C"
