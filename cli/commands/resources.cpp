// Services that use a share or volume, what follows the resource, volume maps.
#include "commands/command_table.h"
#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "teskservice.h"

namespace teskcli {

namespace {

constexpr const char *kResourceHelp = "Share name, or the volume's mount path";

Argument CategoryArgument() {
    return {"CATEGORY", "What the resource is", ArgumentKind::Keyword, true, false, kCategories};
}

Argument ResourceArgument(const char *name, const char *help,
                          ArgumentKind kind = ArgumentKind::Resource) {
    return {name, help, kind, true};
}

int Category(const Invocation &given) { return given.Word("CATEGORY", kCategories); }

Outcome Called(int code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

Outcome Users(const Invocation &given) {
    ServiceList list;
    if (!list.Allocated()) {
        return NoListOutcome();
    }
    Outcome outcome;
    outcome.code = TESKServiceResourceReverseTraversal(given.One("RESOURCE").c_str(),
                                                       Category(given), list.Handle());
    outcome.lines = list.Names();
    outcome.fields.Set("services", Json(outcome.lines));
    return outcome;
}

Command Control(const char *name, const char *help, const char *function,
                int (*action)(const char *, int) noexcept) {
    return {name,
            kGroupResources,
            help,
            {CategoryArgument(), ResourceArgument("RESOURCE", kResourceHelp)},
            {function},
            [action](const Invocation &given) {
                return Called(action(given.One("RESOURCE").c_str(), Category(given)));
            }};
}

std::vector<Argument> MapArguments(bool withPath) {
    std::vector<Argument> arguments = {
        {"KIND", "Which map", ArgumentKind::Keyword, true, false, kMapKinds},
        {"NAME", "Service or package name (the map's key)", ArgumentKind::MapName, true}};
    if (withPath) {
        arguments.push_back({"PATH", "A path on the volume", ArgumentKind::Path, true});
    }
    return arguments;
}

// The map files are read on a platform that records a malformed settings
// file as an error and answers 0; such an error must not pass as success.
Outcome MapOutcome(const char *command, int code) {
    Outcome outcome = Called(code);
    if (code == 0 && LastPlatformError() != 0) {
        outcome.problem = Problem{ProblemKind::Library,
                                  std::string(command) +
                                      " failed: the library reported success, but the platform "
                                      "recorded an error: " +
                                      ErrorWords(LastPlatformError()) +
                                      "; the map file may not be as asked. Correct it and run "
                                      "the command again."};
    }
    return outcome;
}

}  // namespace

void AppendResourceCommands(std::vector<Command> &table) {
    table.push_back({"users",
                     kGroupResources,
                     "List the services that use a share, or a volume or any share on it",
                     {CategoryArgument(), ResourceArgument("RESOURCE", kResourceHelp)},
                     {"TESKServiceResourceReverseTraversal"},
                     Users});
    table.push_back(Control("permit", "Resume the services that use the resource (last first)",
                            "TESKServiceResourcePermit", TESKServiceResourcePermit));
    table.push_back(Control("forbid",
                            "Pause the services that use the resource; stops at the first failure",
                            "TESKServiceResourceForbid", TESKServiceResourceForbid));
    table.push_back(Control("remove",
                            "Stop the services that use the resource; stops at the first failure",
                            "TESKServiceResourceRemove", TESKServiceResourceRemove));
    table.push_back(
        {"rename",
         kGroupResources,
         "Rename a share in the share list of every service (the library takes shares only)",
         {CategoryArgument(),
          ResourceArgument("OLD", "The share's old name", ArgumentKind::HeldResource),
          ResourceArgument("NEW", "The share's new name", ArgumentKind::NewResource)},
         {"TESKServiceResourceRename"},
         [](const Invocation &given) {
             Outcome outcome = Called(TESKServiceResourceRename(
                 given.One("OLD").c_str(), given.One("NEW").c_str(), Category(given)));
             // The platform's error would blame the names; the category is at fault.
             if (outcome.code != 0 && Category(given) == TLIB_SERVICECFG_VOLUME) {
                 outcome.problem = Problem{ProblemKind::Library,
                                           "rename failed: the library renames shares only, not "
                                           "volumes; give 'share' and the share's old and new "
                                           "names."};
             }
             return outcome;
         }});
    table.push_back(
        {"volume register",
         kGroupResources,
         "Store NAME with the UUID of the volume that holds PATH in the kind's map file",
         MapArguments(true),
         {"TESKServiceVolumeRegister"},
         [](const Invocation &given) {
             return MapOutcome(
                 "volume register",
                 TESKServiceVolumeRegister(given.One("NAME").c_str(), given.One("PATH").c_str(),
                                           given.Word("KIND", kMapKinds)));
         }});
    table.push_back({"volume unregister",
                     kGroupResources,
                     "Remove NAME from the kind's map file",
                     MapArguments(false),
                     {"TESKServiceVolumeUnregister"},
                     [](const Invocation &given) {
                         return MapOutcome("volume unregister", TESKServiceVolumeUnregister(
                                                                    given.One("NAME").c_str(),
                                                                    given.Word("KIND", kMapKinds)));
                     }});
}

}  // namespace teskcli
