// The findings that only the platform can judge, through its read calls and
// its describe query: skip lists that name no service, shares that neither a
// service nor the share table knows, a package tool or start-up script that
// cannot run, settings that cannot be read, volume map entries for services
// the registry does not hold.
#include <glob.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "names/known_names.h"
#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/registry_findings.h"
#include "platform/service_record.h"
#include "steps/step_rules.h"
#include "tesk_describe.h"
#include "teskcore.h"

namespace teskcli {

namespace {

constexpr const char *kSkipKey = "skip-action-service";
constexpr const char *kStartupScripts = "/usr/local/etc/rc.d/*.sh";
constexpr const char *kVolumeMaps[] = {"/usr/tesk/etc/service_volume.map",
                                       "/usr/tesk/etc/package_volume.map"};

std::string UnknownSkipMessage(const std::string &group, const std::string &name) {
    std::string message = "setting group '" + group + "': \"";
    message += kSkipKey;
    message += "\" names '" + name + "', which the registry does not hold, so pause-all ";
    message += "--setting " + group + " skips nothing for it (a misspelt name leaves the ";
    message += "service it meant paused)";
    return message;
}

void CheckSkipLists(const Registry &registry, std::vector<Finding> &findings,
                    NotJudged &notJudged) {
    const std::optional<Known> groups = KnownNames::SettingGroups();
    if (!groups) {
        notJudged.Add(
            "whether the skip lists of the setting groups name services the registry "
            "holds");
        return;
    }
    for (const std::string &group : groups->names) {
        ListOwner skipped;
        if (!skipped.Allocate() ||
            TLIBServiceGlobalSettingGet(group.c_str(), kSkipKey, skipped.handle()) < 0) {
            std::string message = "setting group '" + group + "': the platform cannot read its \"";
            message += kSkipKey;
            message += "\"; its settings file may be malformed";
            findings.push_back({"unreadable-settings", std::move(message), {}});
            continue;
        }
        for (const std::string &name : ListNames(skipped.get())) {
            if (!registry.Holds(name)) {
                findings.push_back(
                    {"unknown-skip-service", UnknownSkipMessage(group, name), {name}});
            }
        }
    }
}

void CheckShares(const std::vector<ServiceRecord> &records, std::vector<Finding> &findings,
                 NotJudged &notJudged) {
    const std::optional<std::vector<std::string>> table = DescribedNames(TESK_DESCRIBE_SHARES);
    if (!table) {
        notJudged.Add("whether the platform's share table holds the shares services use");
        return;
    }
    const std::set<std::string> known(table->begin(), table->end());
    for (const ServiceRecord &record : records) {
        for (const std::string &share : record.shares) {
            if (!known.contains(share)) {
                findings.push_back({"unknown-share",
                                    record.name + ": uses the share '" + share +
                                        "', which the platform's share table does not hold",
                                    {record.name}});
            }
        }
    }
}

// The library keeps a service's volume in the maps under its name; an entry
// whose name the registry does not hold is left over or misspelt.
void CheckVolumeMaps(const Registry &registry, std::vector<Finding> &findings,
                     NotJudged &notJudged) {
    for (const char *map : kVolumeMaps) {
        const std::optional<std::vector<std::string>> keys =
            DescribedNames(TESK_DESCRIBE_KEY_VALUE_KEYS, map);
        // A map whose folder is not there holds nothing to judge.
        if (!keys && std::filesystem::exists(std::filesystem::path(map).parent_path())) {
            notJudged.Add("whether the volume maps name services the registry holds");
        }
        for (const std::string &name : keys.value_or(std::vector<std::string>{})) {
            if (!registry.Holds(name)) {
                findings.push_back({"unknown-map-service",
                                    std::string(map) + ": has an entry for '" + name +
                                        "', which the registry does not hold; remove the line "
                                        "or correct the name",
                                    {name}});
            }
        }
    }
}

// Settings the platform reads at every hook run, which no call of the
// contract shows: only the platform can tell that they fail its hooks.
void CheckPlatformSettings(std::vector<Finding> &findings, NotJudged &notJudged) {
    const std::optional<std::vector<std::string>> faults =
        DescribedNames(TESK_DESCRIBE_SETTINGS_FAULTS);
    if (!faults) {
        notJudged.Add("whether the platform's own settings fail its hooks");
    }
    for (const std::string &fault : faults.value_or(std::vector<std::string>{})) {
        findings.push_back({"bad-platform-setting", fault, {}});
    }
}

// False when the platform cannot tell whether the program can run.
bool CheckProgram(const std::string &program, const char *what, const char *code,
                  std::vector<Finding> &findings) {
    const std::optional<std::string> state = HookState(program);
    if (state && *state != "runnable") {
        findings.push_back(
            {code, std::string("the ") + what + " '" + program + "' is " + *state, {}});
    }
    return state.has_value();
}

// A supported service that the library calls an add-on package, counted as
// its listing by type counts one.
bool HoldsPackages(const std::vector<ServiceRecord> &records) {
    return std::any_of(records.begin(), records.end(),
                       [](const ServiceRecord &record) { return record.addOnPackage; });
}

std::vector<std::string> StartupScripts() {
    glob_t found{};
    std::vector<std::string> scripts;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no reader threads run now
    if (glob(kStartupScripts, 0, nullptr, &found) == 0) {
        scripts.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    globfree(&found);
    return scripts;
}

}  // namespace

std::vector<Finding> AddOnProgramFaults(bool &judged) {
    std::vector<Finding> faults;
    judged = CheckProgram(kPackageTool, "package tool", "package-tool-not-runnable", faults);
    for (const std::string &script : StartupScripts()) {
        judged = CheckProgram(script, "start-up script", "startup-script-not-runnable", faults) &&
                 judged;
    }
    return faults;
}

void AddPlatformFindings(const Registry &registry, const FindingsRead &read,
                         std::vector<Finding> &findings, NotJudged &notJudged) {
    const PlatformErrorKept kept;
    if (!read.addOnProgramsJudged) {
        notJudged.Add("whether the package tool and start-up scripts can run");
    }
    CheckSkipLists(registry, findings, notJudged);
    CheckShares(read.records, findings, notJudged);
    CheckVolumeMaps(registry, findings, notJudged);
    CheckPlatformSettings(findings, notJudged);
    if (!read.addOnFaults.empty() && HoldsPackages(read.records)) {
        findings.insert(findings.end(), read.addOnFaults.begin(), read.addOnFaults.end());
    }
}

}  // namespace teskcli
