// Services that use a share or volume, what follows the resource, volume maps.
#include <memory>

#include "command_set.h"
#include "platform_list.h"

namespace teskcli {

namespace {

// Shared by the commands that name a resource; `renamed` is filled by the rename command alone.
struct ResourceArguments {
    std::string category;
    std::string resource;
    std::string renamed;
};

// Call this only after parsing. It relies on the keyword check in AddResource, which lets through
// only words that kCategories holds.
int Category(const ResourceArguments &arguments) {
    return KeywordValue(arguments.category, kCategories);
}

// The category word and the resource; which rule the resource follows
// depends on the category, so it is checked once both are parsed.
void AddResource(CLI::App &command, ResourceArguments &arguments, const char *label,
                 const char *help) {
    // The help text and the check read the same table, so a category added to kCategories is both
    // shown and accepted without a change here.
    command
        .add_option("CATEGORY", arguments.category,
                    "What the resource is: " + KeywordsText(kCategories))
        ->required()
        ->check(KeywordRule(kCategories));
    // No check is attached to the resource, so each command that uses this helper must also
    // install a callback that calls CheckResource. Without one, the text would reach the library
    // unchecked.
    command.add_option(label, arguments.resource, help)->required();
}

const char *const kResourceHelp = "Share name, or the volume's mount path";

void AddUsers(CommandSet &set, CLI::App &app) {
    auto arguments = std::make_shared<ResourceArguments>();
    CLI::App *command =
        set.Add(app, "users", "List the services that use a share, or a volume or any share on it",
                [&set, arguments] {
                    // Starts empty and is filled by the library through Handle(), so the
                    // allocation has to be confirmed before the call.
                    ServiceList list;
                    if (!list.Allocated()) {
                        return NoListStatus("users");
                    }
                    const int result = TESKServiceResourceReverseTraversal(
                        arguments->resource.c_str(), Category(*arguments), list.Handle());
                    // Only 0 counts as success here, so a positive result is a failure too. The
                    // names are handed to the output in either case, with the verdict beside them,
                    // and the exit status is then built from the same test.
                    set.Out().Services(result, result == 0, list.Names());
                    return ExitStatus("users", result == 0, result);
                });
    command->group(kGroupResources);
    AddResource(*command, *arguments, "RESOURCE", kResourceHelp);
    // The parser runs this once the words are parsed and the required ones are known to be
    // present, so both the category and the resource can be read. A check on the option itself
    // would see the resource alone.
    command->callback(
        [arguments] { CheckResource("RESOURCE", arguments->category, arguments->resource); });
}

// Permit, forbid and remove take the same words and call functions of one signature, so they
// differ only in name, help and `action`. A new command of this form needs just another call from
// AddResourceCommands.
void AddControl(CommandSet &set, CLI::App &app, const char *name, const char *help,
                int (*action)(const char *, int) noexcept) {
    auto arguments = std::make_shared<ResourceArguments>();
    CLI::App *command = set.AddChange(app, name, help, [&set, arguments, name, action] {
        const int result = action(arguments->resource.c_str(), Category(*arguments));
        return set.Finish(name, result);
    }, true);
    command->group(kGroupResources);
    AddResource(*command, *arguments, "RESOURCE", kResourceHelp);
    command->callback(
        [arguments] { CheckResource("RESOURCE", arguments->category, arguments->resource); });
}

void AddRename(CommandSet &set, CLI::App &app) {
    auto arguments = std::make_shared<ResourceArguments>();
    CLI::App *command = set.AddChange(
        app, "rename",
        "Rename a share in the share list of every service (the library takes shares only)",
        [&set, arguments] {
            // Old name first, new name second. Both are plain strings, so the compiler would not
            // notice a swap that renames in the wrong direction.
            const int result = TESKServiceResourceRename(
                arguments->resource.c_str(), arguments->renamed.c_str(), Category(*arguments));
            return set.Finish("rename", result);
        });
    command->group(kGroupResources);
    AddResource(*command, *arguments, "OLD", "The share's old name");
    command->add_option("NEW", arguments->renamed, "The share's new name")->required();
    // Both names are checked under the one category given, the old one first. The label passed
    // along is the word's name on the command line.
    command->callback([arguments] {
        CheckResource("OLD", arguments->category, arguments->resource);
        CheckResource("NEW", arguments->category, arguments->renamed);
    });
}

// `path` is used by register only; unregister leaves it empty.
struct VolumeMapArguments {
    std::string kind;
    std::string name;
    std::string path;
};

// Both volume commands take their key through this function, so the words that stored an entry
// pass the same checks when they are used to remove it.
void AddMapKindAndName(CLI::App &command, VolumeMapArguments &arguments) {
    command.add_option("KIND", arguments.kind, "Which map: " + KeywordsText(kMapKinds))
        ->required()
        ->check(KeywordRule(kMapKinds));
    command.add_option("NAME", arguments.name, "Service or package name (the map's key)")
        ->required()
        ->check(NameRule());
}

void AddVolume(CommandSet &set, CLI::App &app) {
    CLI::App *volume = app.add_subcommand("volume",
                                          "Record or forget the volume of a service "
                                          "or package in its map file");
    volume->group(kGroupResources);
    volume->footer(kSubcommandFooter);
    // At most one subcommand is accepted, and none is required, so a bare `volume` is not a parse
    // error.
    volume->require_subcommand(0, 1);

    // Each subcommand gets its own argument object, so the options of one never write into the
    // strings of the other.
    auto registered = std::make_shared<VolumeMapArguments>();
    CLI::App *enter =
        set.AddChange(*volume, "register",
                "Store NAME with the UUID of the volume that holds PATH in the kind's map file",
                [&set, registered] {
                    const int result = TESKServiceVolumeRegister(
                        registered->name.c_str(), registered->path.c_str(),
                        KeywordValue(registered->kind, kMapKinds));
                    // The label spells out the full path, since the subcommand's own name is only
                    // "register".
                    return set.Finish("volume register", result);
                });
    AddMapKindAndName(*enter, *registered);
    // Positional words are filled in the order they were added, so PATH has to follow the shared
    // helper to give `volume register KIND NAME PATH`.
    enter->add_option("PATH", registered->path, "A path on the volume")
        ->required()
        ->check(PathRule());

    auto forgotten = std::make_shared<VolumeMapArguments>();
    CLI::App *forget =
        set.AddChange(*volume, "unregister", "Remove NAME from the kind's map file", [&set, forgotten] {
            const int result = TESKServiceVolumeUnregister(
                forgotten->name.c_str(), KeywordValue(forgotten->kind, kMapKinds));
            return set.Finish("volume unregister", result);
        });
    AddMapKindAndName(*forget, *forgotten);
}

}  // namespace

void AddResourceCommands(CommandSet &set, CLI::App &app) {
    AddUsers(set, app);
    AddControl(set, app, "permit", "Resume the services that use the resource (last first)",
               TESKServiceResourcePermit);
    AddControl(set, app, "forbid",
               "Pause the services that use the resource; stops at the first failure",
               TESKServiceResourceForbid);
    AddControl(set, app, "remove",
               "Stop the services that use the resource; stops at the first failure",
               TESKServiceResourceRemove);
    AddRename(set, app);
    AddVolume(set, app);
}

}  // namespace teskcli
