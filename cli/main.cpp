// teskservice: the command-line face of libteskservice.
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "command_set.h"

namespace {

constexpr const char *kFooter =
    R"(Exit status: 0 when the library reported success, 1 when it did not,
2 for a usage error (nothing is then handed to the library).

The library's log lines go to syslog and, unless --quiet, to standard error
as they happen, also when no syslog daemon runs.
TESK_ROOT names the stand-in platform's root when --root is not given.
Run 'teskservice SUBCOMMAND --help' for one subcommand; see teskservice(1).)";

void AddGlobalOptions(CLI::App &app, teskcli::GlobalOptions &globals) {
    app.set_version_flag("--version", "teskservice " TESK_VERSION " (libteskservice.so.6)");
    app.add_option("--root", globals.root, "Root folder of the stand-in platform (sets TESK_ROOT)")
        ->type_name("DIR")
        ->check(teskcli::FolderRule());
    app.add_flag("--quiet", globals.quiet, "Do not copy the library's log lines to standard error");
    app.add_flag("--json", globals.json, "Print one JSON object instead of plain lines");
}

// The library only calls syslog; the program decides where the lines go.
// LOG_PERROR copies each line to standard error before it is sent to the
// log socket, so it shows even when no syslog daemon is listening.
void SetUpLogging(bool quiet) { openlog("teskservice", quiet ? 0 : LOG_PERROR, LOG_USER); }

// The platform reads its root from the environment, so it is set before the
// first library call, while the tool has no other thread.
void SetUpRoot(const std::string &root) {
    if (!root.empty()) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        setenv("TESK_ROOT", std::filesystem::absolute(root).c_str(), 1);
    }
}

int Main(int argc, char **argv) {
    CLI::App app("Group-level service management of the appliance, on the command line",
                 "teskservice");
    app.fallthrough();
    // At most one subcommand; the check for none comes after parsing, so that
    // an unknown word is named as such.
    app.require_subcommand(0, 1);
    app.footer(kFooter);
    teskcli::GlobalOptions globals;
    AddGlobalOptions(app, globals);
    teskcli::CommandSet commands(app, globals);
    teskcli::AddServiceCommands(commands, app);
    teskcli::AddPauseCommands(commands, app);
    teskcli::AddResourceCommands(commands, app);

    try {
        app.parse(argc, argv);
        if (!commands.Chosen()) {
            throw CLI::RequiredError::Subcommand(1);
        }
    } catch (const CLI::ParseError &error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : 2;
    }
    SetUpLogging(globals.quiet);
    SetUpRoot(globals.root);
    return commands.RunChosen();
}

}  // namespace

int main(int argc, char **argv) {
    try {
        return Main(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "teskservice: " << error.what() << '\n';
        return 1;
    }
}
