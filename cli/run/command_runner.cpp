/*
 * Turns a command line into an exit status. RunCommandLine answers the completion word before a
 * parser is built; otherwise it parses, finds the chosen command, sets up logging and the root,
 * and has Run fill the Report that Print writes. A parse error gets a report of its own and the
 * usage status. StatusAfterOutput comes last, as only then is it known whether the output was
 * written.
 */
#include "run/command_runner.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/completion.h"
#include "output/streamed_output.h"
#include "run/command_line.h"
#include "run/command_run.h"
#include "run/exit_statuses.h"
#include "run/report_print.h"
#include "run/set_up.h"
#include "run/usage_words.h"

namespace teskcli {

namespace {

// The report of a command line that the parser refused.
Report UsageReport(const CLI::ParseError &error, const CLI::App &app, int argc, char **argv) {
    // An empty path ends in "Run 'teskservice --help' for the commands."; a path found in the
    // table puts itself before --help and ends in "its arguments."
    Report report;
    report.command = GivenPath(app);
    report.status = kExitUsage;
    report.problem =
        Problem{ProblemKind::Usage,
                UsageWords(error, app, argc, argv) + " Run 'teskservice " +
                    (report.command.empty() ? "" : report.command + " ") + "--help' for " +
                    (FindCommand(report.command) != nullptr ? "its arguments." : "the commands.")};
    return report;
}

// The exit status once the output is out: a run whose output could not be
// written says so, and fails where that output was its whole result.
int StatusAfterOutput(bool statusTellsResult, int status) {
    const int failure = StandardOutputFailure();
    if (failure == 0) {
        return status;
    }
    const bool resultLost = !statusTellsResult;
    std::cerr << "teskservice: standard output could not be written ("
              << std::generic_category().message(failure)
              << "), so what the command printed is incomplete or missing. Send it to a file "
                 "system with room, or to a reader that reads it to the end."
              << (resultLost ? "" : " The exit status still tells how the run went.") << '\n';
    // Only a status of 0 is turned into 1; a run that already failed with 4 keeps its 4.
    return resultLost && status == kExitDone ? kExitRefused : status;
}

}  // namespace

int RunCommandLine(int argc, char **argv) {
    if (argc >= 2 && std::string(argv[1]) == kCompleteWord) {
        return Complete(std::vector<std::string>(argv + 2, argv + argc));
    }
    CLI::App app("Group-level service management of the appliance, on the command line",
                 "teskservice");
    GlobalOptions globals;
    std::vector<ParsedCommand> commands;
    SetUpParser(app, globals, commands);
    ParsedCommand *chosen = nullptr;
    try {
        app.parse(argc, argv);
        for (ParsedCommand &entry : commands) {
            // The pointer leads into `commands`, which must not grow or shrink from here on.
            chosen = entry.app->parsed() ? &entry : chosen;
        }
        if (chosen == nullptr) {
            // Thrown inside the try, so a missing subcommand is reported by the ParseError handler
            // below.
            throw CLI::RequiredError::Subcommand(1);
        }
    } catch (const CLI::Success &done) {
        // Help requests arrive as CLI::Success, itself a ParseError, so this handler has to stand
        // first.
        return app.exit(done);
    } catch (const CLI::ParseError &error) {
        // Parsing may have stopped before it reached --json, so the raw words are searched as
        // well.
        globals.json = globals.json || WantsJson(argc, argv);
        Print(UsageReport(error, app, argc, argv), globals);
        return kExitUsage;
    }
    Report report;
    report.command = chosen->command->path;
    SetUpLogging(globals);
    SetUpRoot(globals.root);
    Run(*chosen, globals, report);
    // Both values are copied out first, because Print takes the report by move.
    const int status = report.status;
    const bool statusTellsResult = report.statusTellsResult;
    Print(std::move(report), globals);
    return StatusAfterOutput(statusTellsResult, status);
}

}  // namespace teskcli
