/*
 * Registers subcommands with CLI11 and, once the command line is parsed, runs the first registered
 * one that was parsed. A changing command goes through RunChange, which may call its function
 * twice: first as a plan for the progress lines, then for real. Both calls end in Finish, which
 * tells them apart by the flags held in the set. The free functions turn argument checks into
 * validators, read back accepted values and word failures.
 */
#include "command_set.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "platform_list.h"
#include "step_layer.h"
#include "step_report.h"
#include "step_run.h"

namespace teskcli {

namespace {

// CLI11 takes a non-empty string from a validator as the error and an empty one as acceptance. The
// check is captured by copy, because callers pass temporary lambdas that are gone when parsing
// starts.
CLI::Validator Rule(const std::function<std::string(const std::string &)> &check) {
    return {[check](std::string &text) { return check(text); }, ""};
}

}  // namespace

const char *const kSubcommandFooter =
    "The options --root DIR, --quiet and --json of 'teskservice --help' may stand before or\n"
    "after the subcommand. Exit status: 0 success, 1 the library reported failure, 2 usage "
    "error,\n3 the library reported success but a step failed (subcommands that change "
    "something).";

CLI::App *CommandSet::Add(CLI::App &parent, const std::string &name, const std::string &help,
                          std::function<int()> run) {
    CLI::App *command = parent.add_subcommand(name, help);
    command->footer(kSubcommandFooter);
    commands_.push_back({command, std::move(run)});
    return command;
}

CLI::App *CommandSet::AddChange(CLI::App &parent, const std::string &name,
                                const std::string &help, std::function<int()> run,
                                bool reportsStopped) {
    CLI::App *command = Add(parent, name, help, std::move(run));
    // back() is the entry Add has just pushed, so nothing may be registered between the two steps.
    commands_.back().changes = true;
    commands_.back().reportsStopped = reportsStopped;
    command->add_flag("--dry-run", dryRun_,
                      "Print the steps the library would take, in order, and change nothing");
    return command;
}

int CommandSet::Finish(const std::string &command, int result) {
    ChangeReport report{command, result, dryRun_, watched_, TakeSteps(), {}};
    if (counting_) {
        return 0;
    }
    // running_ is null unless RunChange started the command. A plan is left out here because it
    // stopped nothing.
    if (running_ != nullptr && running_->reportsStopped && !report.planned) {
        report.stopped = StoppedServices(ServicesOf(report.steps));
    }
    if (globals_.json) {
        std::cout << '{' << ReportJsonFields(report) << "}\n";
    } else {
        PrintReport(report);
    }
    return ReportStatus(report);
}

std::size_t CommandSet::PlannedSteps(const Command &command) {
    const LibraryLogHeld held;
    counting_ = true;
    SetLayerMode(LayerMode::kPlan);
    command.run();
    const std::vector<Step> steps = TakeSteps();
    // The layer must forward again before the real run, which would otherwise only be planned.
    SetLayerMode(LayerMode::kForward);
    counting_ = false;
    // An error recorded during the plan would otherwise show up in the failure line of the real
    // run.
    ClearPlatformError();
    // Zero tells RunChange to go without progress lines, which is the case up to and including
    // kHandfulOfServices services.
    return ServicesOf(steps).size() > kHandfulOfServices ? steps.size() : 0;
}

int CommandSet::RunChange(const Command &command) {
    running_ = &command;
    const std::vector<std::string> passing = CallsPassingTheLayer();
    watched_ = passing.empty();
    if (dryRun_) {
        // A call that passes the layer would make its change even in plan mode, so the dry run is
        // refused before the command starts. The same reason keeps PlannedSteps from running when
        // watched_ is false.
        if (!watched_) {
            return RefuseDryRun(command.app->get_name(), passing);
        }
        const LibraryLogHeld held;
        SetLayerMode(LayerMode::kPlan);
        return command.run();
    }
    const std::size_t total = watched_ && ProgressWanted(globals_.quiet) ? PlannedSteps(command) : 0;
    if (total == 0) {
        return command.run();
    }
    // Needs a name: a temporary would be destroyed before the command runs.
    const ProgressLines progress(total);
    return command.run();
}

bool CommandSet::Chosen() const {
    return std::any_of(commands_.begin(), commands_.end(),
                       [](const Command &command) { return command.app->parsed(); });
}

int CommandSet::RunChosen() {
    for (const Command &command : commands_) {
        if (command.app->parsed()) {
            ClearPlatformError();
            return command.changes ? RunChange(command) : command.run();
        }
    }
    return 2;
}

CLI::Validator NameRule() { return Rule(CheckName); }
CLI::Validator ListItemRule() { return Rule(CheckListItem); }
CLI::Validator PathRule() { return Rule(CheckPath); }

CLI::Validator TypesRule() {
    return Rule([](const std::string &text) {
        std::string error;
        ParseTypeMask(text, error);
        return error;
    });
}

// The span is copied but not the words behind it, so their array must outlive the validator.
CLI::Validator KeywordRule(std::span<const Keyword> words) {
    return Rule([words](const std::string &text) {
        std::string error;
        ParseKeyword(text, words, error);
        return error;
    });
}

CLI::Validator FolderRule() {
    return Rule([](const std::string &text) {
        if (text.empty()) {
            return std::string("is empty");
        }
        std::error_code error;
        // With the error_code overload a path that cannot be examined counts as no folder instead
        // of throwing.
        if (text.size() > kMaxPathBytes || !std::filesystem::is_directory(text, error)) {
            return "'" + Preview(text) + "' is not a folder";
        }
        return std::string();
    });
}

void AddTypesArgument(CLI::App &command, std::string &types) {
    command
        .add_option("TYPES", types,
                    "Service types joined with ',' or '|', in any letter case: " + TypeNamesText())
        ->required()
        ->check(TypesRule());
}

int KeywordValue(const std::string &text, std::span<const Keyword> words) {
    std::string error;
    return ParseKeyword(text, words, error).value_or(-1);
}

unsigned int TypeMask(const std::string &text) {
    std::string error;
    return ParseTypeMask(text, error);
}

void CheckResource(const std::string &label, const std::string &category,
                   const std::string &resource) {
    // The category picks the check, so this needs both values and cannot be a validator on one
    // argument. Whatever is not a volume is checked as a name.
    const bool isVolume = KeywordValue(category, kCategories) == TLIB_SERVICECFG_VOLUME;
    if (std::string reason = isVolume ? CheckPath(resource) : CheckName(resource);
        !reason.empty()) {
        throw CLI::ValidationError(label, reason);
    }
}

// The caller decides success, since library calls differ in what they return for it; the number
// serves only the message.
int ExitStatus(const std::string &command, bool succeeded, int result) {
    return succeeded ? 0 : FailureStatus(command, "the library returned " + std::to_string(result));
}

// With command "pause" and no platform error recorded, a result of -1 from ExitStatus prints
// "teskservice: pause failed: the library returned -1".
int FailureStatus(const std::string &command, const std::string &what) {
    std::cerr << "teskservice: " << command << " failed: " << what;
    if (const std::string error = PlatformErrorText(); !error.empty()) {
        std::cerr << ", platform error " << error;
    }
    std::cerr << '\n';
    return 1;
}

int NoListStatus(const std::string &command) {
    return FailureStatus(command, "no platform list could be allocated");
}

}  // namespace teskcli
