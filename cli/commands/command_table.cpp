/*
 * Builds the command table on first use, from rows that each family of commands appends, and looks
 * rows up by path. The shared argument makers keep names and help texts alike across rows.
 * ArgumentsOf and HelpOf derive what is shown from a row and leave the row as it is.
 */
#include "commands/command_table.h"

#include "names/name_checks.h"

namespace teskcli {

Argument ServiceArgument() {
    return {.name = "SERVICE",
            .help = "Service name, as registered (letter case counts)",
            .kind = ArgumentKind::Service,
            .required = true};
}

Argument TypesArgument(bool required) {
    return {.name = "TYPES",
            .help = "Service types joined with ',' or '|', in any letter case",
            .kind = ArgumentKind::Types,
            .required = required};
}

Argument ReasonArgument(bool held) {
    // A reason to take back should already be held by a service, while one being given may be new;
    // the kind carries that difference to the check.
    return {.name = "REASON",
            .help = "Pause reason, e.g. Maintenance",
            .kind = held ? ArgumentKind::HeldReason : ArgumentKind::Reason,
            .required = true};
}

bool IsResource(ArgumentKind kind) {
    return kind == ArgumentKind::Resource || kind == ArgumentKind::HeldResource ||
           kind == ArgumentKind::NewResource;
}

std::vector<Argument> ArgumentsOf(const Command &command) {
    // Works on a copy, so repeated calls do not pile options onto the shared row. A changing row
    // with checked names yields its own arguments, then --force, --dry-run and
    // --detailed-exitcode.
    std::vector<Argument> arguments = command.arguments;
    if (HasCheckedNames(command)) {
        arguments.push_back(
            {.name = kForce,
             .help = "Run even when a name is not known to the platform or is given twice",
             .kind = ArgumentKind::Flag});
    }
    if (command.changes) {
        arguments.push_back({.name = kDryRun,
                             .help = "Print the steps the library would take, in order, and "
                                     "change nothing; the plan assumes that every step succeeds",
                             .kind = ArgumentKind::Flag});
        arguments.push_back({.name = kDetailedExitCode,
                             .help = "With --dry-run: exit 5 when some step would change "
                                     "something, 0 when none would",
                             .kind = ArgumentKind::Flag,
                             .needs = kDryRun});
    }
    return arguments;
}

std::string HelpOf(const Command &command) {
    return command.stopsAtFirstFailure ? command.help + "; stops at the first failure"
                                       : command.help;
}

// The code stays unset, since no library call was made.
Outcome NoListOutcome() {
    Outcome outcome;
    outcome.problem = Problem{ProblemKind::Library,
                              "no platform list could be allocated; the machine may be out of "
                              "memory, try again later."};
    return outcome;
}

const std::vector<Command> &CommandTable() {
    // Initialised once and constant afterwards, so pointers to its rows stay valid. The order of
    // the appends is the order --help shows.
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

// Compares the whole path, letter case included: "volume" does not find "volume register".
const Command *FindCommand(const std::string &path) {
    for (const Command &command : CommandTable()) {
        if (command.path == path) {
            return &command;
        }
    }
    return nullptr;
}

}  // namespace teskcli
