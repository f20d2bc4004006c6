// Pause and resume by type and of the whole registry, add-ons, switching.
#include "commands/command_table.h"
#include "platform/platform_list.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// Wraps a plain library code; the other fields of the outcome keep their defaults, so the code
// alone tells how the call went.
Outcome Called(int code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

// Builds pause or resume from one pattern. `function` is only the name listed under calls, while
// `action` is what runs, so a caller must pass the same function in both forms. Nothing is called
// here: the lambda keeps a copy of the pointer and reads the type mask and reason when the command
// runs.
Command TypePause(const char *name, const char *help, const char *function, bool resumes,
                  int (*action)(unsigned int, const char *) noexcept) {
    return {.path = name,
            .group = kGroupPause,
            .help = help,
            .arguments = {TypesArgument(), ReasonArgument(resumes)},
            .calls = {function},
            .changes = true,
            .walksRegistry = true,
            .run = [action](const Invocation &given) {
                // One returns a reference to a string in every case, so a REASON that was left out
                // reaches the library as "" and not as null.
                return Called(action(given.Types("TYPES"), given.One("REASON").c_str()));
            }};
}

// Turns the two options into the library's own arguments. For example, `pause-all REASON --record`
// ends up as a call with the reason, a null setting and a last argument of 0.
Outcome PauseAll(const Invocation &given) {
    const std::string &setting = given.One("--setting");
    return Called(TESKServicePauseAllByReason(given.One("REASON").c_str(),
                                              setting.empty() ? nullptr : setting.c_str(),
                                              given.Flag("--record") ? 0 : 1));
}

using PlainSwitch = int (*)(int) noexcept;
using ListSwitch = int (*)(int, const char *, SzList *) noexcept;

// A direction word with an optional action name and list: the form that the
// add-on and the switch commands share. Without --action `plain` is called
// with the direction's number, with it `byAction` with the action name and
// the items as a list.
Command SwitchCommand(const char *name, const char *help, std::span<const Keyword> directions,
                      std::vector<std::string> functions, bool walksRegistry, PlainSwitch plain,
                      ListSwitch byAction) {
    // The lambda copies both function pointers, so the command can run long after this builder has
    // returned. `functions` is taken by value and moved into the command, since it is not needed
    // afterwards.
    return {.path = name,
            .group = kGroupPause,
            .help = help,
            .arguments = {{.name = "DIRECTION",
                           .help = "The direction",
                           .kind = ArgumentKind::Keyword,
                           .required = true,
                           .words = directions},
                          {.name = "--action",
                           .help = "Action name handed to the package tool with the list",
                           .kind = ArgumentKind::Name,
                           .valueName = "ACTION"},
                          {.name = "ITEM",
                           .help = "List items (needs --action), joined with ','",
                           .kind = ArgumentKind::ListItem,
                           .many = true,
                           .needs = "--action"}},
            .calls = std::move(functions),
            .changes = true,
            .walksRegistry = walksRegistry,
            .run = [plain, byAction](const Invocation &given) {
                const int direction = given.Word("DIRECTION");
                // This choice decides which library function runs: a direction alone goes to
                // `plain`; the direction with `--action A x y` goes to `byAction` with "A" and a
                // list of x and y, in the order given.
                if (!given.Given("--action")) {
                    return Called(plain(direction));
                }
                // The owner holds the list until the lambda returns, so it outlives the library
                // call that reads it. With --action but no ITEM, the list is made from no names.
                ListOwner list(NewList(given.All("ITEM")));
                // Leaves before the library is called, so a list that could not be made changes
                // nothing.
                if (list.get() == nullptr) {
                    return NoListOutcome();
                }
                return Called(byAction(direction, given.One("--action").c_str(), list.get()));
            }};
}

}  // namespace

// Adds the six commands of the pause group to the end of the table, in the order pause, resume,
// pause-all, resume-all, addons, switch. Entries already in the table are left as they are.
void AppendPauseCommands(std::vector<Command> &table) {
    table.push_back(TypePause("pause", "Pause every service of the types for a reason",
                              "TESKServiceTypePauseByReason", false, TESKServiceTypePauseByReason));
    table.push_back(TypePause("resume", "Take a pause reason from every service of the types",
                              "TESKServiceTypeResumeByReason", true,
                              TESKServiceTypeResumeByReason));
    // Only this command offers --setting and --record; both are optional, and PauseAll gives each
    // a value for the library when it is left out.
    table.push_back({.path = "pause-all",
                     .group = kGroupPause,
                     .help = "Pause every service but \"system\", skipped ones and add-on "
                             "packages, in reverse start order",
                     .arguments = {ReasonArgument(false),
                                   {.name = "--setting",
                                    .help = "Setting group whose \"skip-action-service\" names "
                                            "more services to skip",
                                    .kind = ArgumentKind::SettingGroup,
                                    .valueName = "GROUP"},
                                   {.name = "--record",
                                    .help = "Only record the pause (run key, reason, override) "
                                            "instead of pausing now",
                                    .kind = ArgumentKind::Flag}},
                     .calls = {"TESKServicePauseAllByReason"},
                     .changes = true,
                     .walksRegistry = true,
                     .run = PauseAll});
    table.push_back({.path = "resume-all",
                     .group = kGroupPause,
                     .help = "Take the reason from every service but \"system\" and add-on "
                             "packages, in start order",
                     .arguments = {ReasonArgument(true)},
                     .calls = {"TESKServiceResumeAllByReason"},
                     .changes = true,
                     .walksRegistry = true,
                     .run = [](const Invocation &given) {
                         // The reason is the only input here, so the library call fits in the
                         // lambda without a helper of its own.
                         return Called(TESKServiceResumeAllByReason(given.One("REASON").c_str()));
                     }});
    // The false marks this command as one that does not walk the registry, unlike the others in
    // this group.
    table.push_back(SwitchCommand(
        "addons", "Start or stop all add-on packages (package tool) and start-up scripts",
        kDirections, {"TESKServiceThirdPartyAll", "TESKServiceThirdPartyAllByType"}, false,
        TESKServiceThirdPartyAll, TESKServiceThirdPartyAllByType));
    // Shares its form with addons, but takes its direction words and their numbers from
    // kSwitchCodes, and is marked as walking the registry.
    table.push_back(SwitchCommand("switch",
                                  "Switch applications and add-ons off (add-ons stopped, then "
                                  "applications paused) or on",
                                  kSwitchCodes,
                                  {"TESKServiceOnOffALL", "TESKServiceOnOffALLByType"}, true,
                                  TESKServiceOnOffALL, TESKServiceOnOffALLByType));
}

}  // namespace teskcli
