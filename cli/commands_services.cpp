// Attribute questions, listing by type, restart and reload, start order.
#include <memory>

#include "command_set.h"
#include "platform_list.h"

namespace teskcli {

namespace {

using Predicate = int (*)(const char *) noexcept;

struct Question {
    const char *command;
    const char *key;
    Predicate ask;
    const char *help;
};

// In the order of the header; the first seven are the flags behind the type bits.
constexpr Question kQuestions[] = {
    {"is-ip-sensitive", "ip_sensitive", TESKServiceIsIPSensitive,
     "Is the service restarted when the IP address changes? (type IP_SENS)"},
    {"is-mtu-sensitive", "mtu_sensitive", TESKServiceIsMTUSensitive,
     "Is the service sensitive to MTU changes? (type MTU_SENS)"},
    {"is-hostname-sensitive", "hostname_sensitive", TESKServiceIsHostnameSensitive,
     "Is the service sensitive to host name changes? (type HOSTNAME_SENS)"},
    {"is-file-protocol", "is_file_protocol", TESKServiceIsFileProtocol,
     "Is the service a file protocol? (type FILE_PROTOCOL)"},
    {"is-app", "is_application", TESKServiceIsApp,
     "Is the service an application? Yes unless it says \"no\" (type APP)"},
    {"is-package", "is_package", TESKServiceIsPackage,
     "Is the service an add-on package? (type PACKAGE)"},
    {"is-link-sensitive", "link_sensitive", TESKServiceIsLinkSensitive,
     "Is the service sensitive to link changes? (type LINK_SENS)"},
    {"is-user-controllable", "user_controllable", TESKServiceIsUserControllable,
     "May a user control the service? Yes unless it says \"no\""},
    {"is-set-stop-on-bootup", "set_stop_on_bootup", TESKServiceIsSetStopOnBootup,
     "Is the service set to stop on boot-up?"},
    {"skip-bootup-check", "skip_bootup_check", TESKServiceSkipBootupCheck,
     "Does the service skip the boot-up check?"},
    {"support-one-click-enable", "support_one_click_enable", TESKServiceSupportOneClickEnable,
     "Does the service support one-click enable?"},
};

FlagAnswer Ask(const Question &question, const std::string &service) {
    return {question.key, question.ask(service.c_str()) != 0};
}

void AddService(CLI::App &command, std::string &service) {
    command.add_option("SERVICE", service, "Service name, as registered (letter case counts)")
        ->required()
        ->check(NameRule());
}

void AddQuestions(CommandSet &set, CLI::App &app) {
    for (const Question &question : kQuestions) {
        auto service = std::make_shared<std::string>();
        CLI::App *command =
            set.Add(app, question.command, question.help, [&set, &question, service] {
                set.Out().Flag(*service, Ask(question, *service));
                return 0;
            });
        command->group(kGroupAttributes);
        AddService(*command, *service);
    }
    auto service = std::make_shared<std::string>();
    CLI::App *flags =
        set.Add(app, "flags", "Show all eleven attribute flags of a service", [&set, service] {
            std::vector<FlagAnswer> answers;
            for (const Question &question : kQuestions) {
                answers.push_back(Ask(question, *service));
            }
            set.Out().Flags(*service, answers);
            return 0;
        });
    flags->group(kGroupAttributes);
    AddService(*flags, *service);
}

void AddList(CommandSet &set, CLI::App &app) {
    auto types = std::make_shared<std::string>();
    CLI::App *command = set.Add(
        app, "list", "List the supported services of the types, one per line", [&set, types] {
            ServiceList list;
            if (!list.Allocated()) {
                return NoListStatus("list");
            }
            const int result = TESKServiceListByType(TypeMask(*types), list.Handle());
            set.Out().Services(result, result >= 0, list.Names());
            return ExitStatus("list", result >= 0, result);
        });
    command->group(kGroupTypes);
    AddTypesArgument(*command, *types);
}

void AddTypeAction(CommandSet &set, CLI::App &app, const char *name, const char *help,
                   int (*action)(unsigned int) noexcept) {
    auto types = std::make_shared<std::string>();
    CLI::App *command = set.AddChange(app, name, help, [&set, types, name, action] {
        const int result = action(TypeMask(*types));
        return set.Finish(name, result);
    });
    command->group(kGroupTypes);
    AddTypesArgument(*command, *types);
}

void AddSort(CommandSet &set, CLI::App &app) {
    auto services = std::make_shared<std::vector<std::string>>();
    CLI::App *command = set.Add(
        app, "sort",
        "Print services in start order (dependencies first); without names, the whole registry",
        [&set, services] {
            ServiceList list(*services);
            if (!list.Allocated()) {
                return NoListStatus("sort");
            }
            if (services->empty() && !EnumerateRegistry(list)) {
                return FailureStatus("sort", "the registry cannot be read");
            }
            const int result = TESKServiceSortStartList(list.Handle());
            set.Out().Services(result, result == 0, list.Names());
            return ExitStatus("sort", result == 0, result);
        });
    command->group(kGroupTypes);
    command->add_option("SERVICE", *services, "Service names to sort")->check(NameRule());
}

}  // namespace

void AddServiceCommands(CommandSet &set, CLI::App &app) {
    AddQuestions(set, app);
    AddList(set, app);
    AddTypeAction(set, app, "restart", "Restart every service of the types (hook or init jobs)",
                  TESKServiceTypeRestart);
    AddTypeAction(set, app, "reload", "Reload every service of the types (hook or init jobs)",
                  TESKServiceTypeReload);
    AddSort(set, app);
}

}  // namespace teskcli
