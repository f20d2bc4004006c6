/*
 * Prints the words that could come next on a partly typed command line, each ended by a NUL byte.
 * Walk replays the words typed so far into a Position, and Complete chooses the candidates from
 * it: values for a waiting option, options and the next positional of a known command, or the next
 * command words. Most candidates come from the shared command table, so a new command completes
 * without a change here. Walk has to run first, because --root sets the environment before any
 * registry is loaded. Nothing is filtered by a half-typed word.
 */
#include "completion.h"

#include <algorithm>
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

// Unlike the commands, these are listed by hand; `takesValue` decides whether the following word
// is skipped as a value.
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
        // The dash test keeps a typed word such as "SERVICE" from matching the positional argument
        // of that name.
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
        // The registry is loaded only when names are wanted. If that fails, no names are offered
        // and no error is printed.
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

bool IsPathStart(const std::string &path) {
    return std::ranges::any_of(CommandTable(), [&](const Command &command) {
        // The added space compares whole words: for a path "volume register", "volume" matches but
        // "vol" does not.
        return command.path.rfind(path + " ", 0) == 0;
    });
}

// Takes a global option at typed[i]; false when it is none. --root also
// chooses the registry whose names are offered.
bool TakeGlobal(const std::vector<std::string> &typed, std::size_t &i, Position &at) {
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
        // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool has no other thread
        setenv("TESK_ROOT", std::filesystem::absolute(typed[i + 1]).c_str(), 1);
    }
    // `i` is the caller's index. For `--root /x list` it moves from 0 to 1 here, and the loop then
    // goes on at "list".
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
        // As the last word the option still waits for its value; otherwise the next word is that
        // value and is not counted as a positional.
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
        // Global options are tried first, so they are recognised before and after the command word
        // alike.
        if (TakeGlobal(typed, i, at)) {
            continue;
        }
        if (const Command *command = FindCommand(at.path)) {
            TakeArgument(*command, typed, i, at);
            continue;
        }
        // A word that extends no known path is ignored, leaving the path as it was.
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
        // With the group "volume", "volume register" gives "register"; with no group it gives
        // "volume", and the set merges repeats.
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
            // With two positionals typed, a single argument matches only at index 2, while a
            // repeatable one at index 0 still matches. `filled` then keeps later arguments from
            // adding their values as well.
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
        // The character '\0' is written as a real byte; an empty string literal would write
        // nothing and run the words together.
        std::cout << word << '\0';
    }
    return 0;
}

}  // namespace teskcli
