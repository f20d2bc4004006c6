// The tool's commands as one table: each row says what the command is
// called, where --help lists it, which arguments it takes, which exported
// functions it reaches, whether it changes anything and how its result
// counts as success. Parsing, checking names against the registry, printing
// (plain or JSON) and the exit status are written once, in the runner
// (run/), for every row; --help, completion and the manual's checks read
// the same rows.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/invocation.h"
#include "output/json.h"
#include "run/arguments.h"
#include "run/exit_statuses.h"

namespace teskcli {

// What an argument holds; it chooses the argument's check.
enum class ArgumentKind {
    Service,       // a service the registry must hold, refused otherwise
    MapName,       // a service or package name, warned about when not registered
    Name,          // an action name
    Reason,        // a pause reason; a new one is allowed
    HeldReason,    // a pause reason to take back: a service should hold it
    SettingGroup,  // a global setting group the platform knows
    ListItem,      // a name that the library joins with ','
    Types,         // a type list
    Keyword,       // one of `words`
    State,         // a status word the platform names or a service shows
    Resource,      // a known share name or mount path, as the CATEGORY argument says
    HeldResource,  // a resource to rename: a service holds it
    NewResource,   // a resource's new name: no service holds it yet
    Path,          // an absolute path
    File,          // a file to write, relative to the working folder or absolute
    Flag,          // an option without a value
};

struct Argument {
    const char *name;  // "SERVICE" for a positional argument, "--setting" for an option
    const char *help;
    ArgumentKind kind;
    bool required = false;
    bool many = false;
    std::span<const Keyword> words = {};
    const char *valueName = "";  // shown in --help for an option's value
    const char *needs = "";      // an option that must be given with this one
};

// Why a command failed, beyond what the success rule and the platform's
// error state say.
// Steps: a step failed, or the library failed after making steps.
// UnknownName: a name other than a service that the platform does not know,
// or one given twice.
// Unreadable: a service the command concerns could not be read.
enum class ProblemKind {
    Usage,
    UnknownService,
    UnknownName,
    Registry,
    Library,
    Findings,
    Unavailable,
    Steps,
    Unreadable,
    Interrupted,
    OptionAsValue,  // one of the tool's own options given after "--"
    LockHeld,       // another changing run holds the tool's lock (--no-wait)
};

// A warning with a stable code that scripts can match ("unreadable-service").
struct Warning {
    const char *code;
    std::string message;  // a sentence: what is wrong and what to do
};

struct Problem {
    ProblemKind kind;
    std::string message;  // a sentence: what failed and what to do
};

// What a command's call gave.
struct Outcome {
    std::optional<int> code;         // what the library returned; none without a library call
    Json fields = Json::Object();    // the command's own members of "result"
    std::vector<std::string> lines;  // standard output in plain form
    std::string raw;                 // written to standard output as it is (a rendered graph)
    std::optional<Problem> problem;  // set by the command when it failed on its own
    std::vector<Warning> warnings;
    std::optional<bool> answer;  // a question's yes or no, which the exit status tells
};

// When a library result counts as success.
enum class SuccessRule {
    Zero,         // 0 is success
    NonNegative,  // a count or 0 is success
    Answer,       // a question: every answer is success
    Own,          // the command decides through Outcome::problem
};

// One row of the table. Rows are written with designated initialisers, so
// that each fact is named where it is given.
struct Command {
    std::string path;  // "volume register"
    const char *group;
    std::string help;
    std::vector<Argument> arguments = {};
    std::vector<std::string> calls = {};  // the exported functions it reaches
    // It changes something: it runs through the step layer, takes --dry-run
    // and the tool's lock, and reports its steps.
    bool changes = false;
    // The library stops at the first failure (said in --help).
    bool stopsAtFirstFailure = false;
    // Its outcome names the services stopped afterwards.
    bool namesStopped = false;
    // It walks the whole registry, where the library leaves out without a
    // word a service whose state cannot be read.
    bool walksRegistry = false;
    std::function<Outcome(const Invocation &)> run;
    SuccessRule success = SuccessRule::Zero;
    bool printOnFailure = false;  // print Outcome::lines also when it failed
};

// The groups in which --help lists the commands.
inline constexpr const char *kGroupInspect = "Looking at the registry";
inline constexpr const char *kGroupAttributes = "Attribute questions";
inline constexpr const char *kGroupTypes = "Services by type";
inline constexpr const char *kGroupPause = "Pausing, switching and add-ons";
inline constexpr const char *kGroupResources = "Shares, volumes and volume maps";

// The first words of two-word commands ("volume register").
struct CommandGroup {
    const char *word;
    const char *help;
};
inline constexpr CommandGroup kCommandGroups[] = {
    {"volume", "Record or forget the volume of a service or package in its map file"},
};

// The options that every changing command takes, and the one that runs a
// command whose names were refused.
inline constexpr const char *kDryRun = "--dry-run";
inline constexpr const char *kDetailedExitCode = "--detailed-exitcode";
inline constexpr const char *kForce = "--force";

// The arguments of a command as --help, completion and the manual show
// them: the row's own, then the options its fields bring (--force when it
// has names that may be refused, --dry-run and --detailed-exitcode when it
// changes something).
std::vector<Argument> ArgumentsOf(const Command &command);

// The help line of a command, with what its fields add to it.
std::string HelpOf(const Command &command);

// Every command, in the order --help shows them.
const std::vector<Command> &CommandTable();

// The entry of `path` ("volume register"); null when it names none.
const Command *FindCommand(const std::string &path);

// The pieces of the table, one per file of commands.
void AppendShowCommands(std::vector<Command> &table);
void AppendFactsCommands(std::vector<Command> &table);
void AppendDepsCommands(std::vector<Command> &table);
void AppendCheckCommands(std::vector<Command> &table);
void AppendGraphCommands(std::vector<Command> &table);
void AppendServiceCommands(std::vector<Command> &table);
void AppendPauseCommands(std::vector<Command> &table);
void AppendResourceCommands(std::vector<Command> &table);

// The outcome when a list for the library cannot be had.
Outcome NoListOutcome();

// Arguments that several commands share.
Argument ServiceArgument();
Argument TypesArgument(bool required = true);
// `held`: the reason is taken back, so a service should hold it.
Argument ReasonArgument(bool held);

// Whether an argument names a share or volume, by the CATEGORY argument.
bool IsResource(ArgumentKind kind);

}  // namespace teskcli
