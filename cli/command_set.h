// The subcommands of the tool: each is a CLI11 subcommand together with what
// it does once the whole command line has been parsed and checked.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "arguments.h"
#include "output.h"

namespace teskcli {

struct GlobalOptions {
    std::string root;
    bool quiet = false;
    bool json = false;
};

class CommandSet {
public:
    CommandSet(CLI::App &app, const GlobalOptions &globals) : app_(app), globals_(globals) {}

    // Adds a subcommand of `parent`; `run` is called once the command line has
    // been parsed and returns the exit status.
    CLI::App *Add(CLI::App &parent, const std::string &name, const std::string &help,
                  std::function<int()> run);
    // Adds a subcommand that changes something: it takes --dry-run, runs
    // through the step layer, and its `run` ends with Finish. With
    // `reportsStopped` the outcome names the services left stopped.
    CLI::App *AddChange(CLI::App &parent, const std::string &name, const std::string &help,
                        std::function<int()> run, bool reportsStopped = false);
    // The end of a changing subcommand once its library call returned
    // `result`: prints the plan or the outcome and gives the exit status.
    int Finish(const std::string &command, int result);

    // Whether the command line chose a command (not only a group such as
    // "volume"); a usage error otherwise.
    bool Chosen() const;
    // Runs the chosen command and returns its exit status.
    int RunChosen();

    Output Out() const { return Output(globals_.json); }

private:
    struct Command {
        CLI::App *app;
        std::function<int()> run;
        bool changes = false;
        bool reportsStopped = false;
    };

    int RunChange(const Command &command);
    // How many steps the command would take, found by a plan made first.
    std::size_t PlannedSteps(const Command &command);

    CLI::App &app_;
    const GlobalOptions &globals_;
    std::vector<Command> commands_;
    bool dryRun_ = false;
    // While the steps are counted for the progress line, Finish only ends
    // the plan.
    bool counting_ = false;
    bool watched_ = true;
    const Command *running_ = nullptr;
};

// Validators that turn the checks of arguments.h into usage errors.
CLI::Validator NameRule();
CLI::Validator ListItemRule();
CLI::Validator PathRule();
CLI::Validator TypesRule();
CLI::Validator KeywordRule(std::span<const Keyword> words);
CLI::Validator FolderRule();

// The required TYPES argument of the subcommands that act on types.
void AddTypesArgument(CLI::App &command, std::string &types);

// A keyword or type list that its validator has already accepted.
int KeywordValue(const std::string &text, std::span<const Keyword> words);
unsigned int TypeMask(const std::string &text);

// Checks a resource by its category: a share name, or a volume's mount path.
// Throws a usage error for a bad one.
void CheckResource(const std::string &label, const std::string &category,
                   const std::string &resource);

// The exit status of a library call: 0 when it succeeded, otherwise 1 after
// a line on standard error that names the command, the result and the
// platform's last recorded error.
int ExitStatus(const std::string &command, bool succeeded, int result);

// The exit status 1 after a line on standard error that names the command,
// what went wrong and the platform's last recorded error.
int FailureStatus(const std::string &command, const std::string &what);

// The exit status when a list for the library cannot be had.
int NoListStatus(const std::string &command);

// The closing lines of each subcommand's --help.
extern const char *const kSubcommandFooter;

// The groups in which --help lists the subcommands.
inline constexpr const char *kGroupAttributes = "Attribute questions";
inline constexpr const char *kGroupTypes = "Services by type";
inline constexpr const char *kGroupPause = "Pausing, switching and add-ons";
inline constexpr const char *kGroupResources = "Shares, volumes and volume maps";

// The subcommands, by group.
void AddServiceCommands(CommandSet &set, CLI::App &app);
void AddPauseCommands(CommandSet &set, CLI::App &app);
void AddResourceCommands(CommandSet &set, CLI::App &app);

}  // namespace teskcli
