#include "run/command_runner.h"

#include <syslog.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "commands/command_table.h"
#include "commands/completion.h"
#include "names/name_checks.h"
#include "output/log_copy.h"
#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "run/exit_statuses.h"
#include "run/tool_lock.h"
#include "run/usage_words.h"
#include "steps/step_report.h"
#include "steps/step_run.h"

namespace teskcli {

namespace {

constexpr const char *kDryRun = "--dry-run";
constexpr const char *kDetailedExitCode = "--detailed-exitcode";

// The JSON's shape: raised when a member changes meaning or goes away.
constexpr int kFormatVersion = 1;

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

struct GlobalOptions {
    std::string root;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    bool noWait = false;
};

// The parsed form of one table entry.
struct Parsed {
    const Command *command = nullptr;
    CLI::App *app = nullptr;
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, std::string> singles;  // the arguments of one value, as parsed
    std::map<std::string, bool> flags;

    // Every argument that takes values in `values`, one value or many.
    void Gather() {
        for (const auto &[name, value] : singles) {
            if (app->count(name) > 0) {
                values[name] = {value};
            }
        }
    }
};

CLI::Validator Rule(const std::function<std::string(const std::string &)> &check) {
    return {[check](std::string &text) { return check(text); }, ""};
}

CLI::Validator TypesRule() {
    return Rule([](const std::string &text) {
        std::string error;
        ParseTypeMask(text, error);
        return error;
    });
}

CLI::Validator KeywordRule(std::span<const Keyword> words) {
    return Rule([words](const std::string &text) {
        std::string error;
        ParseKeyword(text, words, error);
        return error;
    });
}

// A path that is good once made absolute.
CLI::Validator AbsolutePathRule() {
    return Rule([](const std::string &text) {
        return text.empty() ? std::string("is empty")
                            : CheckPath(std::filesystem::absolute(text).string());
    });
}

std::optional<CLI::Validator> RuleOf(const Argument &argument) {
    switch (argument.kind) {
    case ArgumentKind::Service:
    case ArgumentKind::MapName:
    case ArgumentKind::Name:
    case ArgumentKind::Reason:
    case ArgumentKind::HeldReason:
    case ArgumentKind::SettingGroup:
    case ArgumentKind::State:
        return Rule(CheckName);
    case ArgumentKind::ListItem:
        return Rule(CheckListItem);
    case ArgumentKind::Types:
        return TypesRule();
    case ArgumentKind::Keyword:
        return KeywordRule(argument.words);
    case ArgumentKind::Path:
        return Rule(CheckPath);
    case ArgumentKind::File:
        return AbsolutePathRule();
    case ArgumentKind::Resource:  // checked with its category, below
    case ArgumentKind::HeldResource:
    case ArgumentKind::NewResource:
    case ArgumentKind::Flag:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string HelpOf(const Argument &argument) {
    std::string help = argument.help;
    if (argument.kind == ArgumentKind::Types) {
        help += ": " + TypeNamesText();
    } else if (argument.kind == ArgumentKind::Keyword) {
        help += ": " + KeywordsText(argument.words);
    }
    return help;
}

void AddArgument(CLI::App &app, const Argument &argument, Parsed &parsed) {
    const std::string name = argument.name;
    if (argument.kind == ArgumentKind::Flag) {
        app.add_flag(name, parsed.flags[name], argument.help);
        return;
    }
    parsed.values[name];
    CLI::Option *option = argument.many
                              ? app.add_option(name, parsed.values[name], HelpOf(argument))
                              : app.add_option(name, parsed.singles[name], HelpOf(argument));
    if (argument.required) {
        option->required();
    }
    if (*argument.valueName != '\0') {
        option->type_name(argument.valueName);
    }
    if (std::optional<CLI::Validator> rule = RuleOf(argument)) {
        option->check(*rule);
    }
}

// A resource follows the rule of its category, known once both are parsed.
void CheckResources(const Command &command, const Parsed &parsed) {
    const auto category = parsed.values.find("CATEGORY");
    for (const Argument &argument : command.arguments) {
        if (!IsResource(argument.kind) || category == parsed.values.end() ||
            category->second.empty()) {
            continue;
        }
        std::string error;
        const bool isVolume =
            ParseKeyword(category->second.front(), kCategories, error) == TLIB_SERVICECFG_VOLUME;
        for (const std::string &value : parsed.values.at(argument.name)) {
            if (std::string reason = isVolume ? CheckMountPath(value) : CheckName(value);
                !reason.empty()) {
                throw CLI::ValidationError(argument.name, reason);
            }
        }
    }
}

CLI::App &GroupApp(CLI::App &app, const std::string &word, const char *group) {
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

// Adds every table entry; a path of two words ("volume register") makes the
// first a group of commands.
void AddCommands(CLI::App &app, std::vector<Parsed> &parsed) {
    const std::vector<Command> &table = CommandTable();
    parsed.resize(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Command &command = table[i];
        CLI::App *parent = &app;
        std::string word = command.path;
        if (const std::size_t space = word.find(' '); space != std::string::npos) {
            parent = &GroupApp(app, word.substr(0, space), command.group);
            word = word.substr(space + 1);
        }
        CLI::App *sub = parent->add_subcommand(word, command.help);
        sub->group(command.group);
        sub->footer(SubcommandFooter());
        parsed[i].command = &command;
        parsed[i].app = sub;
        for (const Argument &argument : command.arguments) {
            AddArgument(*sub, argument, parsed[i]);
        }
        for (const Argument &argument : command.arguments) {
            if (*argument.needs != '\0') {
                sub->get_option(argument.name)->needs(sub->get_option(argument.needs));
            }
        }
        if (HasCheckedNames(command)) {
            sub->add_flag(kForce, parsed[i].flags[kForce],
                          "Run even when a name is not known to the platform or is given twice");
        }
        if (ChangesSomething(command.calls)) {
            sub->add_flag(kDryRun, parsed[i].flags[kDryRun],
                          "Print the steps the library would take, in order, and change "
                          "nothing; the plan assumes that every step succeeds");
            sub->add_flag(kDetailedExitCode, parsed[i].flags[kDetailedExitCode],
                          "With --dry-run: exit 5 when some step would change something, 0 when "
                          "none would")
                ->needs(sub->get_option(kDryRun));
        }
        Parsed *entry = &parsed[i];
        sub->callback([entry] {
            entry->Gather();
            CheckResources(*entry->command, *entry);
        });
    }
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

// What the tool prints for one command line.
struct Report {
    std::string command;  // the table path, or what of it was given
    int status = kExitDone;
    Json result;  // null when no command ran
    std::optional<Problem> problem;
    std::optional<int> platformError;
    std::string location;
    std::vector<std::string> suggestions;
    std::vector<Warning> warnings;
    std::vector<std::string> lines;
    std::string raw;
};

const char *KindWord(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::Usage:
        return "usage";
    case ProblemKind::UnknownService:
        return "unknown-service";
    case ProblemKind::UnknownName:
        return "unknown-name";
    case ProblemKind::Registry:
        return "registry";
    case ProblemKind::Library:
        return "library";
    case ProblemKind::Findings:
        return "findings";
    case ProblemKind::Unavailable:
        return "unavailable";
    case ProblemKind::Steps:
        return "steps";
    case ProblemKind::Unreadable:
        return "unreadable";
    case ProblemKind::Interrupted:
        return "interrupted";
    case ProblemKind::OptionAsValue:
        return "option-as-value";
    case ProblemKind::LockHeld:
        return "lock-held";
    }
    return "library";
}

// The tool's own words on standard error, after what it printed: on a
// terminal the closing line (check's summary, a failure) is the last one.
void PrintWords(const Report &report, const GlobalOptions &globals) {
    std::cout.flush();
    FlushLogCopy();
    for (const Warning &warning : report.warnings) {
        std::cerr << "teskservice: warning: " << warning.message << '\n';
    }
    if (report.problem) {
        std::cerr << "teskservice: " << report.problem->message;
        if (globals.verbose && report.platformError) {
            std::cerr << " [platform error " << HexCode(*report.platformError) << " at "
                      << report.location << "]";
        }
        std::cerr << '\n';
    }
}

void Print(const Report &report, const GlobalOptions &globals) {
    if (!globals.json) {
        std::cout << report.raw;
        for (const std::string &line : report.lines) {
            std::cout << line << '\n';
        }
        PrintWords(report, globals);
        return;
    }
    PrintWords(report, globals);
    Json error;
    if (report.problem) {
        error = Json::Object()
                    .Set("kind", KindWord(report.problem->kind))
                    .Set("message", report.problem->message)
                    .Set("code", report.platformError ? Json(*report.platformError) : Json())
                    .Set("location", report.platformError ? Json(report.location) : Json());
        if (report.problem->kind == ProblemKind::UnknownService ||
            report.problem->kind == ProblemKind::UnknownName) {
            error.Set("suggestions", Json(report.suggestions));
        }
    }
    Json warnings = Json(Json::Array{});
    for (const Warning &warning : report.warnings) {
        warnings.Push(Json::Object().Set("code", warning.code).Set("message", warning.message));
    }
    std::cout << Json::Object()
                     .Set("format_version", kFormatVersion)
                     .Set("ok", report.status == kExitDone)
                     .Set("command", report.command.empty() ? Json() : Json(report.command))
                     .Set("status", report.status)
                     .Set("result", report.result)
                     .Set("warnings", warnings)
                     .Set("error", error)
                     .Dump()
              << '\n';
}

bool WantsJson(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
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

// The library only calls syslog; the program decides where the lines go.
void SetUpLogging(const GlobalOptions &globals) {
    openlog("teskservice", 0, LOG_USER);
    SetLogCopyLevel(globals.quiet     ? kLogCopyNone
                    : globals.verbose ? kLogCopyVerbose
                                      : kLogCopyDefault);
}

// The platform reads its root from the environment, so it is set before the
// first library call, while the tool has no other thread.
void SetUpRoot(const std::string &root) {
    if (!root.empty()) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        setenv("TESK_ROOT", std::filesystem::absolute(root).c_str(), 1);
    }
}

std::string UnreadableRegistryMessage(int code) {
    const std::optional<std::string> root = RootFolder();
    std::error_code error;
    if (root && !std::filesystem::exists(*root, error)) {
        return "the service registry cannot be read: the root folder '" + *root +
               "' does not exist; choose another with --root DIR or TESK_ROOT.";
    }
    std::string message = "the service registry cannot be read: " + ErrorWords(code);
    if (root) {
        message += "; the platform looked in the root folder '" + *root +
                   "' (choose another with --root DIR or TESK_ROOT)";
    } else {
        message += "; check that the platform's service registry is in place";
    }
    return message + ".";
}

std::string LibraryFailureMessage(const Command &command, const std::optional<int> &code,
                                  int platformError) {
    std::string message = command.path + " failed: ";
    if (platformError != 0) {
        message += ErrorWords(platformError) +
                   ". Correct what it names and run the command "
                   "again; --verbose shows the error code";
    } else {
        message += "the library refused the call";
        if (code) {
            message += " (it returned " + std::to_string(*code) + ")";
        }
        message += "; its log lines above say why";
    }
    return message + ".";
}

bool Succeeded(SuccessRule rule, const std::optional<int> &code) {
    switch (rule) {
    case SuccessRule::Zero:
        return code && *code == 0;
    case SuccessRule::NonNegative:
        return code && *code >= 0;
    case SuccessRule::Answer:
    case SuccessRule::Own:
        return true;
    }
    return false;
}

int StatusOf(const Problem &problem) {
    switch (problem.kind) {
    case ProblemKind::Usage:
        return kExitUsage;
    case ProblemKind::Registry:
    case ProblemKind::Unreadable:
        return kExitUnreadable;
    case ProblemKind::Steps:
        return kExitPartlyDone;
    case ProblemKind::LockHeld:
        return kExitLockHeld;
    case ProblemKind::Interrupted:
        return kExitInterrupted;
    default:
        return kExitRefused;
    }
}

// The names given for the Service arguments, which the registry must hold.
std::vector<std::string> ServiceNamesGiven(const Parsed &parsed) {
    std::vector<std::string> names;
    for (const Argument &argument : parsed.command->arguments) {
        if (argument.kind == ArgumentKind::Service && parsed.values.contains(argument.name)) {
            const std::vector<std::string> &given = parsed.values.at(argument.name);
            names.insert(names.end(), given.begin(), given.end());
        }
    }
    return names;
}

// Names of the Service arguments must be registered; MapName ones only draw
// a warning, as a package or a removed service may be meant.
std::optional<Problem> CheckNames(const Parsed &parsed, const Registry &registry, Report &report) {
    for (const Argument &argument : parsed.command->arguments) {
        if (argument.kind != ArgumentKind::Service && argument.kind != ArgumentKind::MapName) {
            continue;
        }
        for (const std::string &name : parsed.values.at(argument.name)) {
            if (registry.Holds(name)) {
                continue;
            }
            if (argument.kind == ArgumentKind::MapName) {
                report.warnings.push_back(
                    {"unregistered-name", "the registry has no service '" + Preview(name) +
                                              "'; going on, as a package or a removed service "
                                              "may be meant"});
                continue;
            }
            report.suggestions = registry.Nearest(name);
            return Problem{ProblemKind::UnknownService, parsed.command->path + ": " +
                                                            UnknownServiceMessage(name, registry) +
                                                            " Nothing was done."};
        }
    }
    return std::nullopt;
}

// Every option word of the command and of the tool ("--dry-run", "-h").
std::set<std::string> OptionWords(const CLI::App &command) {
    std::set<std::string> words;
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
std::optional<Problem> OptionGivenAsValue(const Parsed &parsed) {
    const std::set<std::string> words = OptionWords(*parsed.app);
    for (const Argument &argument : parsed.command->arguments) {
        if (argument.name[0] == '-' || !parsed.values.contains(argument.name)) {
            continue;
        }
        for (const std::string &value : parsed.values.at(argument.name)) {
            if (!words.contains(value.substr(0, value.find('=')))) {
                continue;
            }
            const bool forcible = parsed.flags.contains(kForce);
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

// Values that are options, and the names beyond services; true when they
// were refused or leave nothing to do, with the report made.
bool RefusedOrNothingToDo(const Parsed &parsed, const Registry &registry, bool json,
                          Report &report) {
    if ((report.problem = OptionGivenAsValue(parsed))) {
        report.status = kExitRefused;
        return true;
    }
    NameVerdict verdict = CheckTypedNames(*parsed.command, parsed.values, registry);
    const std::string &path = parsed.command->path;
    if (verdict.refusal) {
        const std::string &message = verdict.refusal->message;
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
    report.result = Json::Object().Set("code", Json()).Set("changed", false);
    if (ChangesSomething(parsed.command->calls)) {
        ChangeReport none;
        none.command = path;
        none.planned = parsed.flags.at(kDryRun);
        for (auto &[key, value] : ReportMembers(none)) {
            report.result.Set(key, value);
        }
    }
    report.result.Set("nothing_to_do", verdict.nothingToDo);
    if (!json) {
        report.lines.push_back(path + ": " + verdict.nothingToDo);
    }
    return true;
}

// The tool's lock for a real changing run; false, with the report made,
// when it is not taken.
bool TakeToolLock(ToolLock &lock, bool noWait, const Command &command, Report &report) {
    std::string failure;
    const ToolLock::Result taken = lock.Take(LockPath(RootFolder()), noWait, failure);
    if (taken == ToolLock::Result::kTaken) {
        return true;
    }
    const bool held = taken == ToolLock::Result::kHeldElsewhere;
    report.problem = Problem{held ? ProblemKind::LockHeld : ProblemKind::Unavailable,
                             command.path + ": " + failure};
    report.status = held ? kExitLockHeld : kExitRefused;
    return false;
}

// The command's call; a changing command's through the step layer, whose
// report `change` receives. False when a dry run is refused.
bool Call(const Parsed &parsed, const Invocation &given, const GlobalOptions &globals,
          Outcome &outcome, std::optional<ChangeReport> &change, Report &report) {
    const Command &command = *parsed.command;
    if (!ChangesSomething(command.calls)) {
        outcome = command.run(given);
        return true;
    }
    const bool dryRun = parsed.flags.at(kDryRun);
    StepSession session(command.path, dryRun);
    if (std::optional<std::string> refusal = session.Refusal()) {
        report.problem = Problem{ProblemKind::Unavailable, *refusal};
        report.status = kExitRefused;
        return false;
    }
    ToolLock lock;
    if (!dryRun && !TakeToolLock(lock, globals.noWait, command, report)) {
        return false;
    }
    session.Run([&] { outcome = command.run(given); });
    change = session.Report(NamesStoppedServices(command.calls));
    return true;
}

// The library functions that walk the whole registry and leave out, without
// a word, a service whose state cannot be read.
constexpr const char *kRegistryWalkers[] = {
    "TESKServiceListByType",        "TESKServiceTypeRestart",        "TESKServiceTypeReload",
    "TESKServiceTypePauseByReason", "TESKServiceTypeResumeByReason", "TESKServicePauseAllByReason",
    "TESKServiceResumeAllByReason", "TESKServiceOnOffALL",           "TESKServiceOnOffALLByType",
};

bool WalksRegistry(const Command &command) {
    return std::any_of(command.calls.begin(), command.calls.end(), [](const std::string &call) {
        return std::find(std::begin(kRegistryWalkers), std::end(kRegistryWalkers), call) !=
               std::end(kRegistryWalkers);
    });
}

// The services the library left out because their state cannot be read are
// named; a command that changed the rest is partly done, a question about
// them cannot be answered.
void NameUnreadable(const Registry &registry, const Parsed &parsed, Report &report) {
    const std::vector<std::string> unreadable = UnreadableServices(registry.Names());
    const std::string &path = parsed.command->path;
    for (const std::string &name : unreadable) {
        std::string message = "the platform cannot read the state of " + name;
        message += ", so " + path + " left it out";
        report.warnings.push_back({"unreadable-service", std::move(message)});
    }
    const bool changing = ChangesSomething(parsed.command->calls);
    if (unreadable.empty() || report.problem || (changing && parsed.flags.at(kDryRun))) {
        return;
    }
    report.problem = Problem{ProblemKind::Unreadable,
                             path + ": the platform cannot read the state of " +
                                 std::to_string(unreadable.size()) +
                                 " service(s) (named in the warnings), so the library left them "
                                 "out. Run 'teskservice check' for the findings and mend their "
                                 "files."};
    report.status = changing ? kExitPartlyDone : kExitUnreadable;
}

std::string InterruptedMessage(const ChangeReport &change) {
    const std::size_t left = change.stepsNotReached.size();
    return change.command + " interrupted: " +
           (left == 0 ? std::string("every step was made before it ended")
                      : std::to_string(left) +
                            " step(s) were not made, and no step was left halfway; run the "
                            "command again to finish it");
}

bool AnyForwarded(const std::vector<Step> &steps) {
    return std::any_of(steps.begin(), steps.end(), [](const Step &step) { return step.forwarded; });
}

// A changing command's plan or outcome, in the result or the plain lines;
// a step that failed under a library that succeeded makes the run partly
// done.
void AddChange(const ChangeReport &change, bool succeeded, bool json, bool detailed,
               Report &report) {
    if (json) {
        for (const auto &[key, value] : ReportMembers(change)) {
            report.result.Set(key, value);
        }
    } else if (succeeded || !change.steps.empty()) {
        const std::vector<std::string> lines = ReportLines(change);
        report.lines.insert(report.lines.end(), lines.begin(), lines.end());
    }
    if (succeeded && !FailedSteps(change.steps).empty()) {
        report.problem = Problem{ProblemKind::Steps, FailedStepsMessage(change)};
        report.status = kExitPartlyDone;
    }
    if (succeeded && change.planned && detailed && AnyChange(change.steps)) {
        report.status = kExitChangesPending;
    }
}

// A question answered no exits 1; a walk of the registry names what it
// could not read.
void FinishSucceeded(const Parsed &parsed, const Invocation &given, const Outcome &outcome,
                     Report &report) {
    const Command &command = *parsed.command;
    if (outcome.answer == false && !report.problem) {
        report.status = kExitRefused;
    }
    // list without types shows every service, unreadable ones marked.
    if (WalksRegistry(command) && !(command.path == "list" && !given.Given("TYPES"))) {
        NameUnreadable(given.Services(), parsed, report);
    }
}

void FinishFailed(const Command &command, const Outcome &outcome, int platformError,
                  const std::optional<ChangeReport> &change, Report &report) {
    report.problem = outcome.problem
                         ? *outcome.problem
                         : Problem{ProblemKind::Library,
                                   LibraryFailureMessage(command, outcome.code, platformError)};
    if (platformError != 0 && report.problem->kind != ProblemKind::Findings) {
        report.platformError = platformError;
        report.location = PlatformErrorLocation();
    }
    report.status = StatusOf(*report.problem);
    // The library failed, but only after some of its steps reached the
    // platform: that is partly done, not refused.
    if (report.status == kExitRefused && change && AnyForwarded(change->steps)) {
        report.status = kExitPartlyDone;
    }
}

void Run(const Parsed &parsed, const GlobalOptions &globals, Report &report) {
    const Command &command = *parsed.command;
    ClearPlatformError();
    Registry registry;
    if (!registry.Load(ServiceNamesGiven(parsed))) {
        report.problem =
            Problem{ProblemKind::Registry,
                    command.path + ": " + UnreadableRegistryMessage(LastPlatformError())};
        report.platformError = LastPlatformError();
        report.location = PlatformErrorLocation();
        report.status = kExitUnreadable;
        return;
    }
    if ((report.problem = CheckNames(parsed, registry, report))) {
        report.status = kExitRefused;
        return;
    }
    if (!parsed.flags.contains(kForce) || !parsed.flags.at(kForce)) {
        if (RefusedOrNothingToDo(parsed, registry, globals.json, report)) {
            return;
        }
    }
    ClearPlatformError();
    const Invocation given(parsed.values, parsed.flags, &registry);
    Outcome outcome;
    std::optional<ChangeReport> change;
    if (!Call(parsed, given, globals, outcome, change, report)) {
        return;
    }
    const int platformError = LastPlatformError();
    report.result = Json::Object()
                        .Set("code", outcome.code ? Json(*outcome.code) : Json())
                        .Set("changed", false);
    // Moved, not copied: a listing's table is the largest thing the tool holds.
    for (auto &[key, value] : *outcome.fields.AsObject()) {
        report.result.Set(key, std::move(value));
    }
    report.warnings.insert(report.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    const bool succeeded = !outcome.problem && Succeeded(command.success, outcome.code);
    if (succeeded || command.printOnFailure) {
        report.lines = std::move(outcome.lines);
        report.raw = std::move(outcome.raw);
    }
    if (change) {
        change->verbose = globals.verbose;
        AddChange(*change, succeeded, globals.json, parsed.flags.at(kDetailedExitCode), report);
    }
    if (change && change->interrupted) {
        report.problem = Problem{ProblemKind::Interrupted, InterruptedMessage(*change)};
        report.status = kExitInterrupted;
        return;
    }
    if (succeeded) {
        FinishSucceeded(parsed, given, outcome, report);
    } else {
        FinishFailed(command, outcome, platformError, change, report);
    }
}

}  // namespace

int RunCommandLine(int argc, char **argv) {
    if (argc >= 2 && std::string(argv[1]) == kCompleteWord) {
        return Complete(std::vector<std::string>(argv + 2, argv + argc));
    }
    CLI::App app("Group-level service management of the appliance, on the command line",
                 "teskservice");
    app.fallthrough();
    // At most one subcommand; the check for none comes after parsing, so that
    // an unknown word is named as such.
    app.require_subcommand(0, 1);
    app.footer(Footer());
    GlobalOptions globals;
    AddGlobalOptions(app, globals);
    std::vector<Parsed> parsed;
    AddCommands(app, parsed);

    Report report;
    const Parsed *chosen = nullptr;
    try {
        app.parse(argc, argv);
        for (const Parsed &entry : parsed) {
            chosen = entry.app->parsed() ? &entry : chosen;
        }
        if (chosen == nullptr) {
            throw CLI::RequiredError::Subcommand(1);
        }
    } catch (const CLI::Success &done) {
        return app.exit(done);
    } catch (const CLI::ParseError &error) {
        globals.json = globals.json || WantsJson(argc, argv);
        report.command = GivenPath(app);
        report.status = kExitUsage;
        report.problem = Problem{
            ProblemKind::Usage,
            UsageWords(error, app, argc, argv) + " Run 'teskservice " +
                (report.command.empty() ? "" : report.command + " ") + "--help' for " +
                (FindCommand(report.command) != nullptr ? "its arguments." : "the commands.")};
        Print(report, globals);
        return kExitUsage;
    }
    report.command = chosen->command->path;
    SetUpLogging(globals);
    SetUpRoot(globals.root);
    Run(*chosen, globals, report);
    Print(report, globals);
    return report.status;
}

}  // namespace teskcli
