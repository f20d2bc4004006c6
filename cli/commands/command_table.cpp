#include "commands/command_table.h"

namespace teskcli {

namespace {

const std::vector<std::string> kNone;

}  // namespace

const std::vector<std::string> &Invocation::All(const std::string &name) const {
    const auto found = values_.find(name);
    return found != values_.end() ? found->second : kNone;
}

const std::string &Invocation::One(const std::string &name) const {
    static const std::string empty;
    const std::vector<std::string> &values = All(name);
    return values.empty() ? empty : values.front();
}

bool Invocation::Flag(const std::string &name) const {
    const auto found = flags_.find(name);
    return found != flags_.end() && found->second;
}

int Invocation::Word(const std::string &name, std::span<const Keyword> words) const {
    std::string error;
    return ParseKeyword(One(name), words, error).value_or(-1);
}

unsigned int Invocation::Types(const std::string &name) const {
    std::string error;
    return ParseTypeMask(One(name), error);
}

Argument ServiceArgument() {
    return {"SERVICE", "Service name, as registered (letter case counts)", ArgumentKind::Service,
            true};
}

Argument TypesArgument(bool required) {
    return {"TYPES", "Service types joined with ',' or '|', in any letter case",
            ArgumentKind::Types, required};
}

Argument ReasonArgument(bool held) {
    return {"REASON", "Pause reason, e.g. Maintenance",
            held ? ArgumentKind::HeldReason : ArgumentKind::Reason, true};
}

bool IsResource(ArgumentKind kind) {
    return kind == ArgumentKind::Resource || kind == ArgumentKind::HeldResource ||
           kind == ArgumentKind::NewResource;
}

Outcome NoListOutcome() {
    Outcome outcome;
    outcome.problem = Problem{ProblemKind::Library,
                              "no platform list could be allocated; the machine may be out of "
                              "memory, try again later."};
    return outcome;
}

const std::vector<Command> &CommandTable() {
    static const std::vector<Command> table = [] {
        std::vector<Command> commands;
        AppendShowCommands(commands);
        AppendFactsCommands(commands);
        AppendDepsCommands(commands);
        AppendCheckCommands(commands);
        AppendGraphCommands(commands);
        AppendServiceCommands(commands);
        AppendPauseCommands(commands);
        AppendResourceCommands(commands);
        return commands;
    }();
    return table;
}

const Command *FindCommand(const std::string &path) {
    for (const Command &command : CommandTable()) {
        if (command.path == path) {
            return &command;
        }
    }
    return nullptr;
}

}  // namespace teskcli
