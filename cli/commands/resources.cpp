// Services that use a share or volume, what follows the resource, volume maps.
#include "commands/command_table.h"
#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// Shared by users, permit, forbid and remove, so that RESOURCE is explained in the same words in
// each.
constexpr const char *kResourceHelp = "Share name, or the volume's mount path";

// CATEGORY comes first in each command that takes it. It is required, so a checked command line
// has one of the numbers in kCategories and not the -1 that Word gives for a missing keyword.
Argument CategoryArgument() {
    return {.name = "CATEGORY",
            .help = "What the resource is",
            .kind = ArgumentKind::Keyword,
            .required = true,
            .words = kCategories};
}

// The kind tells the parser which check to apply. Callers that leave it out get Resource; rename
// sets it, because its old name and its new name need different checks.
Argument ResourceArgument(const char *name, const char *help,
                          ArgumentKind kind = ArgumentKind::Resource) {
    return {.name = name, .help = help, .kind = kind, .required = true};
}

// Gives the category's number as the library functions take it.
int Category(const Invocation &given) { return given.Word("CATEGORY"); }

// Carries the library's code alone, for commands that have no lines or fields of their own to
// show.
Outcome Called(int code) {
    Outcome outcome;
    outcome.code = code;
    return outcome;
}

// Asks the library to fill a list with the service names and shows the same names as plain lines
// and as the "services" field. The names are copied out whatever the code was, so a failing call
// still shows what the list holds.
Outcome Users(const Invocation &given) {
    ListOwner list;
    // The list must exist before its handle is passed on; if it cannot be allocated, the library
    // is not called.
    if (!list.Allocate()) {
        return NoListOutcome();
    }
    Outcome outcome;
    outcome.code = TESKServiceResourceReverseTraversal(given.One("RESOURCE").c_str(),
                                                       Category(given), list.handle());
    // Read only after the call, because the library fills the list through the handle.
    outcome.lines = ListNames(list.get());
    // Made from the lines just set, so both forms hold the same names in the same order.
    outcome.fields.Set("services", Json(outcome.lines));
    return outcome;
}

// Permit, forbid and remove: the services that use the resource, each
// resumed, paused or stopped; the outcome names those left stopped.
Command Control(const char *name, const char *help, const char *function, bool stopsAtFailure,
                int (*action)(const char *, int) noexcept) {
    // One pattern for three commands that differ in name, help and action. `stopsAtFailure` only
    // describes the action to the code that reads the table: it is false for permit and true for
    // forbid and remove. It must match what the function does, as it does not change the call.
    return {.path = name,
            .group = kGroupResources,
            .help = help,
            .arguments = {CategoryArgument(), ResourceArgument("RESOURCE", kResourceHelp)},
            .calls = {function},
            .changes = true,
            .stopsAtFirstFailure = stopsAtFailure,
            .namesStopped = true,
            .run = [action](const Invocation &given) {
                // The library takes the resource first and the category second, the reverse of the
                // order on the command line.
                return Called(action(given.One("RESOURCE").c_str(), Category(given)));
            }};
}

// The arguments that both volume commands share. Register needs a path to find the volume, while
// unregister finds its entry by KIND and NAME alone.
std::vector<Argument> MapArguments(bool withPath) {
    std::vector<Argument> arguments = {{.name = "KIND",
                                        .help = "Which map",
                                        .kind = ArgumentKind::Keyword,
                                        .required = true,
                                        .words = kMapKinds},
                                       {.name = "NAME",
                                        .help = "Service or package name (the map's key)",
                                        .kind = ArgumentKind::MapName,
                                        .required = true}};
    // PATH is added last, which gives register the order KIND NAME PATH.
    if (withPath) {
        arguments.push_back({.name = "PATH",
                             .help = "A path on the volume",
                             .kind = ArgumentKind::Path,
                             .required = true});
    }
    return arguments;
}

// The map files are read on a platform that records a malformed settings
// file as an error and answers 0; such an error must not pass as success.
Outcome MapOutcome(const char *command, int code) {
    // The library call was made while this function's arguments were worked out, so the platform's
    // error read below is the one standing after it. An error still recorded from before the call
    // would count against this command too.
    Outcome outcome = Called(code);
    // Only a code of 0 is doubted; any other code already tells of a failure and is passed on as
    // it is.
    if (code == 0 && LastPlatformError() != 0) {
        // The code stays 0 here, so the problem is the only sign of the failure.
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

// A rename with the volume category is refused by the library; the
// platform's error would blame the names, so the category is named.
Outcome Rename(const Invocation &given) {
    Outcome outcome = Called(TESKServiceResourceRename(given.One("OLD").c_str(),
                                                       given.One("NEW").c_str(), Category(given)));
    // Asked after the call and only when it failed, so the library decides whether the rename is
    // refused, and this only picks the words. A failed share rename keeps the bare code.
    if (outcome.code != 0 && Category(given) == TLIB_SERVICECFG_VOLUME) {
        outcome.problem = Problem{ProblemKind::Library,
                                  "rename failed: the library renames shares only, not volumes; "
                                  "give 'share' and the share's old and new names."};
    }
    return outcome;
}

}  // namespace

// Adds the commands in a fixed order: users, permit, forbid, remove, rename, then the two volume
// commands.
void AppendResourceCommands(std::vector<Command> &table) {
    // Only reads, so unlike the commands after it, it is not marked as changing anything.
    table.push_back({.path = "users",
                     .group = kGroupResources,
                     .help = "List the services that use a share, or a volume or any share on it",
                     .arguments = {CategoryArgument(), ResourceArgument("RESOURCE", kResourceHelp)},
                     .calls = {"TESKServiceResourceReverseTraversal"},
                     .run = Users});
    // Not marked as stopping at the first failure, unlike forbid and remove below.
    table.push_back(Control("permit", "Resume the services that use the resource (last first)",
                            "TESKServiceResourcePermit", false, TESKServiceResourcePermit));
    table.push_back(Control("forbid", "Pause the services that use the resource",
                            "TESKServiceResourceForbid", true, TESKServiceResourceForbid));
    table.push_back(Control("remove", "Stop the services that use the resource",
                            "TESKServiceResourceRemove", true, TESKServiceResourceRemove));
    table.push_back(
        {.path = "rename",
         .group = kGroupResources,
         .help = "Rename a share in the share list of every service (the library "
                 "takes shares only)",
         .arguments = {CategoryArgument(),
                       ResourceArgument("OLD", "The share's old name", ArgumentKind::HeldResource),
                       ResourceArgument("NEW", "The share's new name", ArgumentKind::NewResource)},
         .calls = {"TESKServiceResourceRename"},
         .changes = true,
         .run = Rename});
    table.push_back({.path = "volume register",
                     .group = kGroupResources,
                     .help = "Store NAME with the UUID of the volume that holds PATH in the "
                             "kind's map file",
                     .arguments = MapArguments(true),
                     .calls = {"TESKServiceVolumeRegister"},
                     .changes = true,
                     .run = [](const Invocation &given) {
                         // The command's name is repeated here because MapOutcome opens its error
                         // sentence with it.
                         return MapOutcome("volume register",
                                           TESKServiceVolumeRegister(given.One("NAME").c_str(),
                                                                     given.One("PATH").c_str(),
                                                                     given.Word("KIND")));
                     }});
    table.push_back({.path = "volume unregister",
                     .group = kGroupResources,
                     .help = "Remove NAME from the kind's map file",
                     .arguments = MapArguments(false),
                     .calls = {"TESKServiceVolumeUnregister"},
                     .changes = true,
                     .run = [](const Invocation &given) {
                         // Goes through the same error check as register, since removing an entry
                         // works on the same map files.
                         return MapOutcome("volume unregister",
                                           TESKServiceVolumeUnregister(given.One("NAME").c_str(),
                                                                       given.Word("KIND")));
                     }});
}

}  // namespace teskcli
