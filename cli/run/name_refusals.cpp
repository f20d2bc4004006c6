/*
 * Stops a command line because of its names, before the command is called. CheckServiceNames comes
 * first and needs the registry attached to the parsed arguments; it returns the problem for the
 * caller to store, or only adds warnings. RefusedOrNothingToDo then looks for options given as
 * values, leaves the remaining names to CheckTypedNames, and fills in the report itself. When
 * nothing needs doing, the report gets a result and no problem, and its status is left as it was.
 */
#include "run/name_refusals.h"

#include <set>
#include <string>

#include "names/name_checks.h"
#include "platform/registry.h"
#include "run/arguments.h"
#include "steps/step_report.h"

namespace teskcli {

namespace {

// Every option word of the command and of the tool ("--dry-run", "-h").
std::set<std::string> OptionWords(const CLI::App &command) {
    std::set<std::string> words;
    // Going up through the parents adds the tool's global options to the subcommand's own. CLI11
    // keeps the names without dashes, so they are put back here.
    for (const CLI::App *app = &command; app != nullptr; app = app->get_parent()) {
        for (const CLI::Option *option : app->get_options()) {
            for (const std::string &name : option->get_lnames()) {
                words.insert("--" + name);
            }
            for (const std::string &name : option->get_snames()) {
                words.insert("-" + name);
            }
        }
    }
    return words;
}

// A value that is one of the tool's own options can only have come after
// "--", where it is data: "pause-all -- --dry-run" would pause everything
// for the reason "--dry-run". Refused unless --force; other words that
// begin with '-' may be values.
std::optional<Problem> OptionGivenAsValue(const ParsedCommand &parsed) {
    const std::set<std::string> words = OptionWords(*parsed.app);
    for (const Argument &argument : parsed.command->arguments) {
        // An argument whose table name begins with '-' is an option itself; words after '--' go to
        // the positional ones.
        if (argument.name[0] == '-') {
            continue;
        }
        for (const std::string &value : parsed.given.All(argument.name)) {
            // Only the part before '=' is compared, so "--root=/x" is caught as "--root". Without
            // a '=' the whole value is compared.
            if (!words.contains(value.substr(0, value.find('=')))) {
                continue;
            }
            // --force is offered only for commands with checked names; for the others the sentence
            // just ends.
            const bool forcible = HasCheckedNames(*parsed.command);
            return Problem{ProblemKind::OptionAsValue,
                           parsed.command->path + ": the " + argument.name + " '" + Preview(value) +
                               "' is one of the tool's own options, given after '--' where it "
                               "is taken as a value, not as the option. Nothing was done; put "
                               "the option before '--'" +
                               (forcible ? ", or add --force to use it as the value." : ".")};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Problem> CheckServiceNames(const ParsedCommand &parsed, Report &report) {
    const Registry &registry = parsed.given.Services();
    for (const Argument &argument : parsed.command->arguments) {
        if (argument.kind != ArgumentKind::Service && argument.kind != ArgumentKind::MapName) {
            continue;
        }
        for (const std::string &name : parsed.given.All(argument.name)) {
            if (registry.Holds(name)) {
                continue;
            }
            // A MapName does not stop the loop, so several can each leave a warning, while the
            // first unknown Service name ends the check.
            if (argument.kind == ArgumentKind::MapName) {
                report.warnings.push_back(
                    {"unregistered-name", "the registry has no service '" + Preview(name) +
                                              "'; going on, as a package or a removed service "
                                              "may be meant"});
                continue;
            }
            // Kept apart from the message, as the JSON lists the suggestions in a member of their
            // own.
            report.suggestions = registry.Nearest(name);
            return Problem{ProblemKind::UnknownService, parsed.command->path + ": " +
                                                            UnknownServiceMessage(name, registry) +
                                                            " Nothing was done."};
        }
    }
    return std::nullopt;
}

bool RefusedOrNothingToDo(const ParsedCommand &parsed, bool json, Report &report) {
    if ((report.problem = OptionGivenAsValue(parsed))) {
        report.status = kExitRefused;
        return true;
    }
    NameVerdict verdict = CheckTypedNames(*parsed.command, parsed.given);
    const std::string &path = parsed.command->path;
    if (verdict.refusal) {
        const std::string &message = verdict.refusal->message;
        // A message that ends in a question mark keeps it; others get a full stop before "Nothing
        // was done".
        report.problem = Problem{verdict.refusal->kind,
                                 path + ": " + message + (message.ends_with('?') ? "" : ".") +
                                     " Nothing was done; --force runs the command anyway."};
        report.suggestions = std::move(verdict.suggestions);
        report.status = kExitRefused;
        return true;
    }
    if (verdict.nothingToDo.empty()) {
        return false;
    }
    // The code is null rather than 0, as no call was made that could return one.
    report.result = Json::Object().Set("code", Json()).Set("changed", false);
    if (parsed.command->changes) {
        // An empty change report gives a changing command's result the members of a change report
        // although no step was made; `planned` still tells a dry run.
        ChangeReport none;
        none.command = path;
        none.planned = parsed.given.Flag(kDryRun);
        for (auto &[key, value] : ReportMembers(none)) {
            report.result.Set(key, value);
        }
    }
    report.result.Set("nothing_to_do", verdict.nothingToDo);
    // In JSON the nothing_to_do member already says this.
    if (!json) {
        report.lines.push_back(path + ": " + verdict.nothingToDo);
    }
    // True without a problem: the caller stops, yet the run does not count as refused.
    return true;
}

}  // namespace teskcli
