/*
 * Builds the CLI11 parser from the command table. SetUpParser adds the global options and then
 * calls AddCommand for each row, which creates the subcommand, under a group if its path has two
 * words, and ties its arguments to the row's ParsedCommand. Parsing later writes through those
 * references, so globals and commands must outlive the parser and commands must not be resized.
 * WantsJson reads the raw words instead, so it does not depend on a successful parse.
 */
#include "run/command_line.h"

#include <string>

#include "run/argument_rules.h"
#include "run/exit_statuses.h"

namespace teskcli {

namespace {

std::string Footer() {
    return ExitStatusText() + R"(

Commands that change something take --dry-run: they print the steps the
library would take, in order, and change nothing.

The library's log lines go to syslog unchanged and, unless --quiet, to
standard error as they happen, labelled as the library's
("library (info): ...").
TESK_ROOT names the stand-in platform's root when --root is not given.
Run 'teskservice SUBCOMMAND --help' for one subcommand; see teskservice(1).)";
}

std::string SubcommandFooter() {
    return "The options --root DIR, --quiet, --verbose and --json of 'teskservice --help' may "
           "stand before\nor after the subcommand.\n\n" +
           ExitStatusText() + "\nSee teskservice(1).";
}

CLI::App &GroupApp(CLI::App &app, const std::string &word, const char *group) {
    // The empty filter makes CLI11 return all subcommands; without an argument it would return
    // only those already parsed. The first command of a group creates the group, and later ones
    // find it here.
    for (CLI::App *found : app.get_subcommands({})) {
        if (found->get_name() == word) {
            return *found;
        }
    }
    std::string help;
    for (const CommandGroup &known : kCommandGroups) {
        help = word == known.word ? known.help : help;
    }
    CLI::App *made = app.add_subcommand(word, help);
    made->group(group);
    made->footer(SubcommandFooter());
    made->require_subcommand(0, 1);
    return *made;
}

void AddCommand(CLI::App &app, ParsedCommand &entry) {
    const Command &command = *entry.command;
    CLI::App *parent = &app;
    std::string word = command.path;
    // A path 'a b' becomes subcommand 'b' under group 'a'; a single word goes directly under the
    // tool.
    if (const std::size_t space = word.find(' '); space != std::string::npos) {
        parent = &GroupApp(app, word.substr(0, space), command.group);
        word = word.substr(space + 1);
    }
    CLI::App *sub = parent->add_subcommand(word, HelpOf(command));
    sub->group(command.group);
    sub->footer(SubcommandFooter());
    entry.app = sub;
    const std::vector<Argument> arguments = ArgumentsOf(command);
    for (const Argument &argument : arguments) {
        AddArgument(*sub, argument, entry.given);
    }
    // A second pass, because get_option throws for an option not yet added and an argument may
    // need one that comes later in the row.
    for (const Argument &argument : arguments) {
        if (*argument.needs != '\0') {
            sub->get_option(argument.name)->needs(sub->get_option(argument.needs));
        }
    }
    // The parser calls this once the subcommand's values are in, which CheckResources relies on to
    // know the category. Its ValidationError leaves through the parse call like that of any other
    // rule.
    sub->callback([&entry] { CheckResources(*entry.command, entry.given); });
}

void AddGlobalOptions(CLI::App &app, GlobalOptions &globals) {
    app.set_version_flag("--version", "teskservice " TESK_VERSION " (libteskservice.so.6)");
    app.add_option("--root", globals.root, "Root folder of the stand-in platform (sets TESK_ROOT)")
        ->type_name("DIR")
        ->check(AbsolutePathRule());
    app.add_flag("--quiet", globals.quiet, "Do not copy the library's log lines to standard error");
    app.add_flag("--verbose", globals.verbose,
                 "Show raw error codes and where they were raised, and debug log lines");
    app.add_flag("--json", globals.json, "Print one JSON object (see teskservice(1))");
    app.add_flag("--no-wait", globals.noWait,
                 "When another changing run holds the tool's lock, fail at once (exit 75) "
                 "instead of waiting");
}

}  // namespace

void SetUpParser(CLI::App &app, GlobalOptions &globals, std::vector<ParsedCommand> &commands) {
    // Lets a global option stand after the subcommand as well. Subcommands inherit this setting
    // when they are created, so it must be set before AddCommand runs.
    app.fallthrough();
    // At most one subcommand; the check for none comes after parsing, so that
    // an unknown word is named as such.
    app.require_subcommand(0, 1);
    app.footer(Footer());
    AddGlobalOptions(app, globals);
    const std::vector<Command> &table = CommandTable();
    // Each entry stays where it is: the parser holds references into it.
    commands = std::vector<ParsedCommand>(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Set before AddCommand, which follows the pointer at once. It points into the table
        // itself, not into a copy.
        commands[i].command = &table[i];
        AddCommand(app, commands[i]);
    }
}

bool WantsJson(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        // Looks at whole words from the first argument on, so '-- --json' gives false.
        const std::string word = argv[i];
        if (word == "--") {
            return false;
        }
        if (word == "--json") {
            return true;
        }
    }
    return false;
}

}  // namespace teskcli
