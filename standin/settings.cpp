// Global setting groups and the device kind, from <root>/settings.conf.
#include <syslog.h>

#include <mutex>
#include <set>
#include <variant>

#include "parsers.h"
#include "root_tables.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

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

// A hook that hangs would hold its service's locks for ever; five minutes
// is far beyond what a restart of a service takes.
constexpr long kDefaultHookSeconds = 300;
constexpr long kLongestHookSeconds = 86400;

std::optional<long> WholeSeconds(const std::string &text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long seconds = std::stol(text);
    return seconds <= kLongestHookSeconds ? std::optional<long>(seconds) : std::nullopt;
}

// The hook-timeout lines of settings.conf; null when the file has none.
const std::vector<std::string> *HookTimeoutValues(const Settings &settings) {
    const auto platform = settings.groups.find(std::string_view("platform"));
    if (platform == settings.groups.end()) {
        return nullptr;
    }
    const auto values = platform->second.find(std::string_view("hook-timeout"));
    return values == platform->second.end() ? nullptr : &values->second;
}

std::optional<long> HookSeconds(const std::vector<std::string> *values) {
    if (values == nullptr) {
        return kDefaultHookSeconds;
    }
    return values->size() == 1 ? WholeSeconds(values->front()) : std::nullopt;
}

std::string HookTimeoutFaultText(const std::vector<std::string> &values) {
    std::string given;
    for (const std::string &value : values) {
        given += (given.empty() ? "'" : ", '") + Printable(value) + "'";
    }
    return RootPath("settings.conf") + ": [platform] hook-timeout is " + given +
           (values.size() == 1 ? "" : " (given " + std::to_string(values.size()) + " times)") +
           ", not one whole number of seconds from 0 to " + std::to_string(kLongestHookSeconds) +
           ", so every hook and init job fails without running; mend or remove that line";
}

// A fault is logged once per process and text, not at every hook it fails.
void LogOnce(const std::string &fault) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    const std::lock_guard<std::mutex> guard(mutex);
    if (logged.insert(fault).second) {
        syslog(LOG_ERR, "%s:%d Malformed setting in %s.", __FILE_NAME__, __LINE__, fault.c_str());
    }
}

}  // namespace

namespace tesk::standin {

std::optional<std::chrono::milliseconds> HookTimeLimit() {
    const std::optional<Settings> settings = LoadSettings();
    if (!settings) {
        return std::nullopt;
    }
    const std::vector<std::string> *values = HookTimeoutValues(*settings);
    const std::optional<long> seconds = HookSeconds(values);
    if (!seconds) {
        LogOnce(HookTimeoutFaultText(*values));
        STANDIN_ERROR(kErrMalformedFile);
        return std::nullopt;
    }
    return std::chrono::seconds(*seconds);
}

std::optional<std::string> SettingsFaults() {
    const std::optional<Settings> settings = LoadSettings();
    if (!settings) {
        return std::nullopt;
    }
    const std::vector<std::string> *values = HookTimeoutValues(*settings);
    return HookSeconds(values) ? std::string() : HookTimeoutFaultText(*values);
}

}  // namespace tesk::standin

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
