#include "commands/completion.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string_view>

#include "commands/command_table.h"
#include "names/known_names.h"
#include "platform/registry.h"
#include "teskservice.h"

namespace teskcli {

namespace {

struct GlobalOption {
    const char *word;
    bool takesValue;
};

constexpr GlobalOption kGlobalOptions[] = {
    {"--root", true},  {"--quiet", false},   {"--verbose", false}, {"--json", false},
    {"--help", false}, {"--version", false}, {"--no-wait", false},
};

const GlobalOption *FindGlobal(const std::string &word) {
    for (const GlobalOption &option : kGlobalOptions) {
        if (word == option.word) {
            return &option;
        }
    }
    return nullptr;
}

const Argument *FindOption(const Command &command, const std::string &word) {
    for (const Argument &argument : command.arguments) {
        if (word == argument.name && argument.name[0] == '-') {
            return &argument;
        }
    }
    return nullptr;
}

struct Position {
    std::string path;  // the words of a command or group given so far
    std::vector<std::string> positionals;
    const Argument *pendingOption = nullptr;  // an option waiting for its value
    bool pendingGlobal = false;
};

// The names of a resource argument, by the CATEGORY typed before it.
std::vector<std::string> ResourceNames(const Argument &argument, const Position &at,
                                       KnownNames &known) {
    std::string error;
    const std::optional<int> category =
        at.positionals.empty() ? std::nullopt
                               : ParseKeyword(at.positionals.front(), kCategories, error);
    if (!category) {
        return {};
    }
    const bool volume = *category == TLIB_SERVICECFG_VOLUME;
    switch (argument.kind) {
    case ArgumentKind::Resource:
        return volume ? known.Volumes().names : known.Shares().names;
    case ArgumentKind::HeldResource:
        return volume ? std::vector<std::string>{} : known.HeldShares().names;
    default:
        return {};  // a new name is the operator's to choose
    }
}

// The words an argument may take.
std::vector<std::string> ValuesOf(const Argument &argument, const Position &at) {
    std::vector<std::string> words;
    Registry registry;
    switch (argument.kind) {
    case ArgumentKind::Service:
    case ArgumentKind::MapName:
        return registry.Load() ? registry.Names() : words;
    case ArgumentKind::Types:
        for (const ServiceType &type : kServiceTypes) {
            words.emplace_back(type.name);
        }
        return words;
    case ArgumentKind::Keyword:
        for (const Keyword &keyword : argument.words) {
            words.emplace_back(keyword.word);
        }
        return words;
    default:
        break;
    }
    if (!registry.Load()) {
        return words;
    }
    KnownNames known(registry);
    switch (argument.kind) {
    case ArgumentKind::Reason:  // a new reason is allowed; the held ones are offered
    case ArgumentKind::HeldReason:
        return known.HeldReasons().names;
    case ArgumentKind::SettingGroup:
        return KnownNames::SettingGroups().value_or(Known{}).names;
    case ArgumentKind::State:
        return known.States().names;
    default:
        return ResourceNames(argument, at, known);
    }
}

// The options of a command as the runner adds them, --help included; one
// that needs another is offered once that one is typed.
std::vector<std::string> OptionsOf(const Command &command, const std::vector<std::string> &typed) {
    std::vector<std::string> options = {"--help"};
    for (const Argument &argument : ArgumentsOf(command)) {
        const bool needed =
            *argument.needs == '\0' || std::ranges::count(typed, argument.needs) > 0;
        if (argument.name[0] == '-' && needed) {
            options.emplace_back(argument.name);
        }
    }
    return options;
}

bool IsPathStart(const std::string &path) {
    return std::ranges::any_of(CommandTable(), [&](const Command &command) {
        return command.path.rfind(path + " ", 0) == 0;
    });
}

// The value of --root in "--root=DIR", or in the words "--root" "=" "DIR"
// that the shell makes of it; none for any other word.
std::optional<std::string> JoinedRoot(const std::vector<std::string> &typed, std::size_t &i,
                                      Position &at) {
    constexpr std::string_view kJoined = "--root=";
    if (typed[i].starts_with(kJoined)) {
        return typed[i].substr(kJoined.size());
    }
    if (typed[i] != "--root" || i + 1 == typed.size() || typed[i + 1] != "=") {
        return std::nullopt;
    }
    if (i + 2 == typed.size()) {
        at.pendingGlobal = true;
        ++i;
        return std::nullopt;
    }
    i += 2;
    return typed[i];
}

// The registry whose names are offered is the one the command would read.
void UseRoot(const std::string &root) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool has no other thread
    setenv("TESK_ROOT", std::filesystem::absolute(root).c_str(), 1);
}

// Takes a global option at typed[i]; false when it is none.
bool TakeGlobal(const std::vector<std::string> &typed, std::size_t &i, Position &at) {
    if (std::optional<std::string> root = JoinedRoot(typed, i, at)) {
        UseRoot(*root);
        return true;
    }
    if (at.pendingGlobal) {
        return true;
    }
    const GlobalOption *global = FindGlobal(typed[i]);
    if (global == nullptr) {
        return false;
    }
    if (!global->takesValue) {
        return true;
    }
    if (i + 1 == typed.size()) {
        at.pendingGlobal = true;
        return true;
    }
    if (typed[i] == "--root") {
        UseRoot(typed[i + 1]);
    }
    ++i;
    return true;
}

// Takes a word of the chosen command: one of its options (with its value)
// or a positional argument.
void TakeArgument(const Command &command, const std::vector<std::string> &typed, std::size_t &i,
                  Position &at) {
    const Argument *option = FindOption(command, typed[i]);
    if (option == nullptr) {
        at.positionals.push_back(typed[i]);
    } else if (option->kind != ArgumentKind::Flag) {
        if (i + 1 == typed.size()) {
            at.pendingOption = option;
        } else {
            ++i;
        }
    }
}

Position Walk(const std::vector<std::string> &typed) {
    Position at;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        at.pendingOption = nullptr;
        at.pendingGlobal = false;
        if (TakeGlobal(typed, i, at)) {
            continue;
        }
        if (const Command *command = FindCommand(at.path)) {
            TakeArgument(*command, typed, i, at);
            continue;
        }
        const std::string longer = at.path.empty() ? typed[i] : at.path + " " + typed[i];
        if (FindCommand(longer) != nullptr || IsPathStart(longer)) {
            at.path = longer;
        }
    }
    return at;
}

void CommandWords(const std::string &group, std::set<std::string> &words) {
    for (const Command &command : CommandTable()) {
        std::string rest = command.path;
        if (!group.empty()) {
            if (rest.rfind(group + " ", 0) != 0) {
                continue;
            }
            rest = rest.substr(group.size() + 1);
        }
        words.insert(rest.substr(0, rest.find(' ')));
    }
}

}  // namespace

int Complete(const std::vector<std::string> &typed) {
    const Position at = Walk(typed);
    std::vector<std::string> words;
    if (at.pendingGlobal) {
        return 0;  // a folder: the shell's own completion
    }
    if (at.pendingOption != nullptr) {
        words = ValuesOf(*at.pendingOption, at);
    } else if (const Command *command = FindCommand(at.path)) {
        words = OptionsOf(*command, typed);
        std::size_t index = 0;  // of the positional argument the next word would fill
        for (const Argument &argument : command->arguments) {
            if (argument.name[0] == '-') {
                continue;
            }
            const bool next =
                argument.many ? index <= at.positionals.size() : index == at.positionals.size();
            if (next) {
                const std::vector<std::string> values = ValuesOf(argument, at);
                words.insert(words.end(), values.begin(), values.end());
                break;
            }
            ++index;
        }
    } else {
        std::set<std::string> commands;
        CommandWords(at.path, commands);
        words.assign(commands.begin(), commands.end());
        if (at.path.empty()) {
            for (const GlobalOption &option : kGlobalOptions) {
                words.emplace_back(option.word);
            }
        }
    }
    const std::set<std::string> unique(words.begin(), words.end());
    for (const std::string &word : unique) {
        std::cout << word << '\0';
    }
    return 0;
}

}  // namespace teskcli
