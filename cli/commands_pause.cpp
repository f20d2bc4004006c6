// Pause and resume by type and of the whole registry, add-ons, switching.
#include <memory>

#include "command_set.h"
#include "platform_list.h"

namespace teskcli {

namespace {

// Filled by the parser and read later by the callback. AddTypePause returns before anything is
// parsed, so the shared pointer copied into the callback is what keeps these strings, to which the
// options hold references, alive.
struct TypeReasonArguments {
    std::string types;
    std::string reason;
};

void AddReason(CLI::App &command, std::string &reason) {
    command.add_option("REASON", reason, "Pause reason, e.g. Maintenance")
        ->required()
        ->check(NameRule());
}

// Pause and resume differ only in `action`, so one function registers both. `name` is the
// subcommand's word and also the label handed to Finish; the callback keeps only the pointer, so
// it has to be a string that outlives this call, such as a literal.
void AddTypePause(CommandSet &set, CLI::App &app, const char *name, const char *help,
                  int (*action)(unsigned int, const char *) noexcept) {
    auto arguments = std::make_shared<TypeReasonArguments>();
    CLI::App *command = set.AddChange(app, name, help, [&set, arguments, name, action] {
        // The type words become a mask here, inside the callback, because the strings are still
        // empty while the command is being registered.
        const int result = action(TypeMask(arguments->types), arguments->reason.c_str());
        return set.Finish(name, result);
    });
    command->group(kGroupPause);
    AddTypesArgument(*command, arguments->types);
    AddReason(*command, arguments->reason);
}

struct PauseAllArguments {
    std::string reason;
    std::string setting;
    bool record = false;
};

void AddPauseAll(CommandSet &set, CLI::App &app) {
    auto arguments = std::make_shared<PauseAllArguments>();
    CLI::App *command = set.AddChange(
        app, "pause-all",
        "Pause every service but \"system\", skipped ones and add-on packages, in reverse start "
        "order",
        [&set, arguments] {
            // Without --setting the library gets a null pointer, not an empty string.
            const char *setting = arguments->setting.empty() ? nullptr : arguments->setting.c_str();
            // The last argument is the flag inverted: 0 with --record, 1 without. So `pause-all
            // Maintenance --record` ends in a call with "Maintenance", null and 0.
            const int result = TESKServicePauseAllByReason(arguments->reason.c_str(), setting,
                                                           arguments->record ? 0 : 1);
            return set.Finish("pause-all", result);
        });
    command->group(kGroupPause);
    AddReason(*command, arguments->reason);
    command
        ->add_option("--setting", arguments->setting,
                     "Setting group whose \"skip-action-service\" names more services to skip")
        ->type_name("GROUP")
        ->check(NameRule());
    command->add_flag("--record", arguments->record,
                      "Only record the pause (run key, reason, override) instead of pausing now");
}

void AddResumeAll(CommandSet &set, CLI::App &app) {
    // With a single value to hold no struct is needed, but the string still has to be shared with
    // the callback to outlive this function.
    auto reason = std::make_shared<std::string>();
    CLI::App *command = set.AddChange(
        app, "resume-all",
        "Take the reason from every service but \"system\" and add-on packages, in start order",
        [&set, reason] {
            const int result = TESKServiceResumeAllByReason(reason->c_str());
            return set.Finish("resume-all", result);
        });
    command->group(kGroupPause);
    AddReason(*command, *reason);
}

// A direction word with an optional action name and list: the form that the
// add-on and the switch commands share.
struct ActionArguments {
    // An empty `action` selects the plain form of the command; `items` matter only when it is set.
    std::string direction;
    std::string action;
    std::vector<std::string> items;
};

// `directions` supplies both the help text and the check. The callback must look the word up in
// the same table, or a word accepted here might have no number there.
void AddActionArguments(CLI::App &command, ActionArguments &arguments,
                        std::span<const Keyword> directions) {
    command.add_option("DIRECTION", arguments.direction, "One of " + KeywordsText(directions))
        ->required()
        ->check(KeywordRule(directions));
    CLI::Option *action = command
                              .add_option("--action", arguments.action,
                                          "Action name handed to the package tool with the list")
                              ->type_name("ACTION")
                              ->check(NameRule());
    // The dependency makes the parser refuse items without --action, so the plain branch, which
    // ignores `items`, cannot drop them silently. The reverse is allowed: --action alone passes an
    // empty list.
    command.add_option("ITEM", arguments.items, "List items (needs --action), joined with ','")
        ->check(ListItemRule())
        ->needs(action);
}

using PlainSwitch = int (*)(int) noexcept;
using ListSwitch = int (*)(int, const char *, SzList *) noexcept;

// A subcommand that calls `plain` with the direction's number, or with
// --action `byAction` with the action name and the items as a list.
void AddSwitchCommand(CommandSet &set, CLI::App &app, const char *name, const char *help,
                      std::span<const Keyword> directions, PlainSwitch plain, ListSwitch byAction) {
    auto arguments = std::make_shared<ActionArguments>();
    // The span is copied but not the keywords behind it, so the table passed in must live as long
    // as the command.
    CLI::App *command =
        set.AddChange(app, name, help, [&set, arguments, name, directions, plain, byAction] {
            const int direction = KeywordValue(arguments->direction, directions);
            int result = 0;
            if (arguments->action.empty()) {
                result = plain(direction);
            } else {
                ServiceList list(arguments->items);
                // The list is checked before its pointer is passed on. On failure the library is
                // not called and Finish is skipped, as there is no result to report.
                if (!list.Allocated()) {
                    return NoListStatus(name);
                }
                result = byAction(direction, arguments->action.c_str(), list.Get());
            }
            return set.Finish(name, result);
        });
    command->group(kGroupPause);
    AddActionArguments(*command, *arguments, directions);
}

}  // namespace

// Every callback registered here holds `set` by reference, so `set` must stay alive until parsing
// has run the chosen command.
void AddPauseCommands(CommandSet &set, CLI::App &app) {
    AddTypePause(set, app, "pause", "Pause every service of the types for a reason",
                 TESKServiceTypePauseByReason);
    AddTypePause(set, app, "resume", "Take a pause reason from every service of the types",
                 TESKServiceTypeResumeByReason);
    AddPauseAll(set, app);
    AddResumeAll(set, app);
    // A keyword table and its two functions belong together: the number found in the table goes
    // unchanged to whichever function is called.
    AddSwitchCommand(set, app, "addons",
                     "Start or stop all add-on packages (package tool) and start-up scripts",
                     kDirections, TESKServiceThirdPartyAll, TESKServiceThirdPartyAllByType);
    AddSwitchCommand(set, app, "switch",
                     "Switch applications and add-ons off (add-ons stopped, then applications "
                     "paused) or on",
                     kSwitchCodes, TESKServiceOnOffALL, TESKServiceOnOffALLByType);
}

}  // namespace teskcli
