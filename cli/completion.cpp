#include "completion.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include "command_table.h"
#include "registry.h"

namespace teskcli {

namespace {

struct GlobalOption {
    const char *word;
    bool takesValue;
};

constexpr GlobalOption kGlobalOptions[] = {
    {"--root", true},  {"--quiet", false}, {"--verbose", false},
    {"--json", false}, {"--help", false},  {"--version", false},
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

// The words an argument may take.
void ValuesOf(const Argument &argument, std::set<std::string> &words) {
    switch (argument.kind) {
    case ArgumentKind::Service:
    case ArgumentKind::MapName: {
        Registry registry;
        if (registry.Load()) {
            words.insert(registry.Names().begin(), registry.Names().end());
        }
        break;
    }
    case ArgumentKind::Types:
        for (const ServiceType &type : kServiceTypes) {
            words.insert(type.name);
        }
        break;
    case ArgumentKind::Keyword:
        for (const Keyword &keyword : argument.words) {
            words.insert(keyword.word);
        }
        break;
    default:
        break;
    }
}

struct Position {
    std::string path;  // the words of a command or group given so far
    std::vector<std::string> positionals;
    const Argument *pendingOption = nullptr;  // an option waiting for its value
    bool pendingGlobal = false;
};

const Command *FindCommand(const std::string &path) {
    for (const Command &command : CommandTable()) {
        if (command.path == path) {
            return &command;
        }
    }
    return nullptr;
}

bool IsPathStart(const std::string &path) {
    for (const Command &command : CommandTable()) {
        if (command.path.rfind(path + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

Position Walk(const std::vector<std::string> &typed) {
    Position at;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const std::string &word = typed[i];
        at.pendingOption = nullptr;
        at.pendingGlobal = false;
        if (const GlobalOption *global = FindGlobal(word)) {
            if (global->takesValue && i + 1 < typed.size()) {
                if (word == "--root") {
                    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool has no other thread
                    setenv("TESK_ROOT", std::filesystem::absolute(typed[i + 1]).c_str(), 1);
                }
                ++i;
            } else {
                at.pendingGlobal = global->takesValue;
            }
            continue;
        }
        const Command *command = FindCommand(at.path);
        if (command != nullptr) {
            if (const Argument *option = FindOption(*command, word)) {
                if (option->kind != ArgumentKind::Flag) {
                    if (i + 1 < typed.size()) {
                        ++i;
                    } else {
                        at.pendingOption = option;
                    }
                }
                continue;
            }
            at.positionals.push_back(word);
            continue;
        }
        const std::string longer = at.path.empty() ? word : at.path + " " + word;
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
    std::set<std::string> words;
    if (at.pendingGlobal) {
        return 0;  // a folder: the shell's own completion
    }
    if (at.pendingOption != nullptr) {
        ValuesOf(*at.pendingOption, words);
    } else if (const Command *command = FindCommand(at.path)) {
        std::size_t index = 0;  // of the positional argument the next word would fill
        bool filled = false;
        for (const Argument &argument : command->arguments) {
            if (argument.name[0] == '-') {
                words.insert(argument.name);
                continue;
            }
            const bool next =
                argument.many ? index <= at.positionals.size() : index == at.positionals.size();
            if (next && !filled) {
                ValuesOf(argument, words);
                filled = true;
            }
            ++index;
        }
        words.insert("--help");
    } else {
        CommandWords(at.path, words);
        if (at.path.empty()) {
            for (const GlobalOption &option : kGlobalOptions) {
                words.insert(option.word);
            }
        }
    }
    for (const std::string &word : words) {
        std::cout << word << '\n';
    }
    return 0;
}

}  // namespace teskcli
