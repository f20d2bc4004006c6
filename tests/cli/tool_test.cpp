// The tool on the demo appliance: one subcommand per exported operation,
// documented; output, exit status and logging conventions; and each
// subcommand reaching the library call it names, seen in the stand-in's
// journal, the demo's activity log and its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "tool_run.h"

namespace {

using clitest::JournalActions;
using clitest::Lines;
using clitest::ReadFile;
using clitest::RunTool;
using Strings = std::vector<std::string>;

// The functions the public header declares.
Strings DeclaredFunctions() {
    Strings functions;
    for (const std::string &line : Lines(ReadFile(TESK_PUBLIC_HEADER))) {
        // Passing 0 to rfind makes it a prefix test. Cutting 4 characters drops "int ", and the
        // count stops at the parenthesis, so "int TESKServiceX(const char *a);" would give
        // "TESKServiceX". A declaration is found only when its return type and the start of its
        // name share a line and begin at the left margin.
        if (line.rfind("int TESKService", 0) == 0) {
            functions.push_back(line.substr(4, line.find('(') - 4));
        }
    }
    return functions;
}

// The first word (or quoted words) of each manual entry: the line after ".TP"
// when it is a font macro such as ".BI name ...".
Strings ManualEntries() {
    Strings entries;
    const Strings lines = Lines(ReadFile(TESK_MAN_PAGE));
    // The loop starts at 1 because each step looks back at the line before it for the ".TP" mark.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (lines[i - 1] != ".TP" || line.rfind(".B", 0) != 0) {
            continue;
        }
        const std::size_t start = line.find(' ') + 1;
        const bool quoted = line[start] == '"';
        // The search starts one past `start` so that it skips the opening quote and finds the
        // closing one. For `.BI "volume register" NAME`, `start` is 4 and `end` is 20, so 15
        // characters from position 5 are kept. An unquoted name with nothing after it gives npos,
        // and substr then takes the rest of the line.
        const std::size_t end = line.find(quoted ? '"' : ' ', start + 1);
        std::string entry = line.substr(start + (quoted ? 1 : 0), end - start - (quoted ? 1 : 0));
        // Only the backslash is erased, so "is\-app" becomes "is-app" and can be compared with a
        // command path as it stands.
        for (std::size_t at; (at = entry.find("\\-")) != std::string::npos;) {
            entry.erase(at, 1);
        }
        entries.push_back(entry);
    }
    return entries;
}

TEST(ToolConventionsTest, EveryExportedFunctionIsReachedByACommand) {
    const Strings functions = DeclaredFunctions();
    // An empty or short list would let the loop below pass without testing anything, for instance
    // when the header could not be read, so the test ends here if fewer than 31 functions are
    // found.
    ASSERT_GE(functions.size(), 31u);
    for (const std::string &function : functions) {
        // One command is enough. The function's full name must equal an entry in that command's
        // `calls`, so a new function in the header fails this test until some row of the table
        // lists it.
        const bool reached =
            std::any_of(teskcli::CommandTable().begin(), teskcli::CommandTable().end(),
                        [&](const teskcli::Command &command) {
                            return std::find(command.calls.begin(), command.calls.end(),
                                             function) != command.calls.end();
                        });
        EXPECT_TRUE(reached) << function << " has no subcommand in the command table";
    }
}

TEST(ToolConventionsTest, EveryCommandHasHelpAndAManualEntry) {
    const Strings entries = ManualEntries();
    const std::string help = RunTool({"--help"}).out;
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        // A path may hold several words, and the tool takes each as an argument of its own:
        // "volume register" becomes "volume", "register", and then "--help".
        Strings arguments;
        std::istringstream words(command.path);
        for (std::string word; words >> word;) {
            arguments.push_back(word);
        }
        arguments.push_back("--help");
        const clitest::ToolResult result = RunTool(arguments);
        EXPECT_EQ(result.status, 0) << command.path << ": " << result.err;
        EXPECT_NE(result.out.find("Usage: teskservice " + command.path), std::string::npos)
            << result.out;
        // The general help is searched for the first word alone. The newline and two spaces tie
        // the match to the start of a row, and the space after the word keeps "pause" from being
        // satisfied by "pause-all".
        EXPECT_NE(help.find("\n  " + arguments[0] + " "), std::string::npos) << command.path;
        EXPECT_NE(std::find(entries.begin(), entries.end(), command.path), entries.end())
            << command.path << " has no entry in the manual";
    }
}

// Whether a manual entry line shows an argument: by its name, or a keyword
// argument by its words ("start | stop").
bool ShowsArgument(const std::string &entry, const teskcli::Argument &argument) {
    if (entry.find(argument.name) != std::string::npos) {
        return true;
    }
    // The check for an empty word list is needed because all_of is true on an empty range, which
    // would count a keyword argument without words as shown. Every word has to appear, so an entry
    // that shows "start" but leaves out "stop" does not pass.
    return argument.kind == teskcli::ArgumentKind::Keyword && !argument.words.empty() &&
           std::all_of(argument.words.begin(), argument.words.end(),
                       [&](const teskcli::Keyword &word) {
                           return entry.find(word.word) != std::string::npos;
                       });
}

// The manual's entry line of a command shows every option and argument of
// its row.
TEST(ToolConventionsTest, TheManualEntryOfACommandShowsEveryArgumentOfItsRow) {
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        // ManualEntry returns an empty string when the page has no entry for the path, so a
        // command with named arguments then fails once for each of them.
        const std::string entry = clitest::ManualEntry(command.path);
        for (const teskcli::Argument &argument : command.arguments) {
            EXPECT_TRUE(ShowsArgument(entry, argument)) << command.path << ": " << argument.name
                                                        << " is not in its manual entry: " << entry;
        }
    }
}

// A command whose library stops at the first failure says so in its help
// and in the manual's text of its entry, and no other command does.
TEST(ToolConventionsTest, HelpAndManualTellWhichCommandsStopAtTheFirstFailure) {
    // The phrase is searched for as one unbroken string. ManualEntry joins the lines of the page
    // with newlines, so the manual must keep these words together on one line, and the help must
    // not wrap inside them either.
    constexpr const char *kStops = "stops at the first failure";
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        const bool stops = command.stopsAtFirstFailure;
        Strings arguments;
        std::istringstream words(command.path);
        for (std::string word; words >> word;) {
            arguments.push_back(word);
        }
        arguments.emplace_back("--help");
        // Comparing the search result with `stops` tests both directions at once: the phrase
        // missing where it belongs fails, and so does the phrase on a command that does not stop.
        EXPECT_EQ(RunTool(arguments).out.find(kStops) != std::string::npos, stops) << command.path;
        EXPECT_EQ(clitest::ManualEntry(command.path, true).find(kStops) != std::string::npos, stops)
            << command.path;
    }
}

TEST(ToolConventionsTest, VersionAndHelpExitZeroAndUsageErrorsExitTwo) {
    const clitest::ToolResult version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "teskservice " TESK_PROJECT_VERSION " (libteskservice.so.6)\n");

    const clitest::ToolResult help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    // The expected text comes from the command table's own ExitStatusText, so a change of wording
    // there needs no edit here. The general help and a subcommand's help must both carry it in
    // full.
    EXPECT_NE(help.out.find(teskcli::ExitStatusText()), std::string::npos) << help.out;
    EXPECT_NE(RunTool({"pause", "--help"}).out.find(teskcli::ExitStatusText()), std::string::npos);

    const clitest::ToolResult none = RunTool({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no command was given"), std::string::npos) << none.err;
}

// The manual's EXIT STATUS rows, "N words" with troff's escapes undone.
Strings ManualExitStatuses() {
    const Strings lines = Lines(ReadFile(TESK_MAN_PAGE));
    Strings rows;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Each section heading sets the flag anew, so the rows end at the next ".SH" and ".TP"
        // entries of other sections are not collected.
        if (lines[i].rfind(".SH ", 0) == 0) {
            inSection = lines[i] == ".SH EXIT STATUS";
        }
        // A row takes the two lines after ".TP", the number and then the words, hence the bound of
        // i + 2. Only one line of words is read, so a meaning that runs over two lines in the page
        // would not match the table.
        if (inSection && lines[i] == ".TP" && i + 2 < lines.size()) {
            std::string words = lines[i + 2];
            for (std::size_t at; (at = words.find("\\-")) != std::string::npos;) {
                words.erase(at, 1);
            }
            // The first three characters are the font macro and its space: ".B 0" leaves "0". The
            // number's line must be at least that long, because substr throws when it starts past
            // the end.
            rows.push_back(lines[i + 1].substr(3) + " " + words);
        }
    }
    return rows;
}

TEST(ToolConventionsTest, TheManualListsTheExitStatusTableRowForRow) {
    Strings table;
    for (const teskcli::ExitStatusRow &row : teskcli::kExitStatuses) {
        table.push_back(std::to_string(row.status) + " " + row.words);
    }
    // Whole lists are compared, so the manual has to agree with the table in the number of rows,
    // their order and their wording.
    EXPECT_EQ(ManualExitStatuses(), table);
}

// The fixture makes a fresh copy of the demo for each test, in a folder named after the test, so
// what one test changes in services, settings or journal does not reach the next.
class ToolTest : public clitest::DemoRootTest {};

// The order matters, since the tests compare it line by line with what the tool prints.
const Strings kFileProtocols = {"filetransfer", "netshare", "unixexport", "webfolders"};

TEST_F(ToolTest, ListPrintsOneNamePerLineForTypeNamesInAnyForm) {
    const clitest::ToolResult plain = Run({"list", "FILE_PROTOCOL"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Lines(plain.out), kFileProtocols);

    const Strings both = Lines(Run({"list", "IP_SENS,MTU_SENS"}).out);
    EXPECT_EQ(Lines(Run({"list", "ip_sens|Mtu_Sens"}).out), both);
    // The comparison above would also hold for two empty answers; the count shows that the comma
    // form really listed services.
    EXPECT_EQ(both.size(), 12u);
}

// A count of 0 is a successful answer, not a failure.
TEST_F(ToolTest, ListOfATypeWithoutServicesSucceedsEmpty) {
    for (const char *service :
         {"netconfig", "wirelessap", "mediastream", "timesync", "netdiscovery"}) {
        // Once these five files are gone, no service of the type is left. Only the scratch copy
        // loses them.
        std::filesystem::remove(root_ / "services" / service);
    }
    const clitest::ToolResult empty = Run({"list", "LINK_SENS"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST_F(ToolTest, JsonGivesOneObjectOfOneShape) {
    // The whole output is compared, its final newline included. Here `code` is the count the
    // library returned, 4 for the four names listed.
    EXPECT_EQ(Run({"--json", "list", "FILE_PROTOCOL"}).out,
              R"({"format_version": 1, "ok": true, "command": "list", "status": 0, )"
              R"("result": {"code": 4, "changed": false, )"
              R"("services": ["filetransfer", "netshare", "unixexport", "webfolders"]}, )"
              R"("warnings": [], "error": null})"
              "\n");
    // An answer of "no" gives status 1 and `ok` false, yet `error` stays null, which tells it
    // apart from a failed call. The option also stands after the subcommand here, where it must
    // work as well.
    EXPECT_EQ(Run({"is-app", "webadmin", "--json"}).out,
              R"({"format_version": 1, "ok": false, "command": "is-app", "status": 1, )"
              R"("result": {"code": null, "changed": false, )"
              R"("service": "webadmin", "flag": "is_application", "set": false}, )"
              R"("warnings": [], "error": null})"
              "\n");
    // Only the beginning is compared, by a search fixed at position 0, because the list of steps
    // goes on past the first one. No service changes for this reason, so `changed` is false and
    // the counts are 0 changed and 25 unchanged.
    const std::string resumed = Run({"--json", "--quiet", "resume-all", "Nothing", "--force"}).out;
    EXPECT_EQ(resumed.rfind(R"({"format_version": 1, "ok": true, "command": "resume-all", )"
                            R"("status": 0, "result": {"code": 0, "changed": false, )"
                            R"("dry_run": false, "steps_followed": true, )"
                            R"("service_counts": {"changed": 0, "unchanged": 25, "failed": 0}, )"
                            R"("steps": [{"step": "resume netconfig for reason Nothing", )"
                            R"("kind": "resume-for-reason", )",
                            0),
              0U)
        << resumed;

    // A failure in the library keeps the full result object with its lists empty, and adds an
    // error of kind "library". The expected text stops after "rename failed: " and so leaves the
    // rest of the message open.
    const clitest::ToolResult failed = Run({"--json", "rename", "volume", "/a", "/b"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find(R"("ok": false, "command": "rename", "status": 1, )"
                              R"("result": {"code": -1, "changed": false, "dry_run": false, )"
                              R"("steps_followed": true, )"
                              R"("service_counts": {"changed": 0, "unchanged": 0, "failed": 0}, )"
                              R"("steps": [], "failed": [], "stopped": [], "not_reached": [], )"
                              R"("still_paused": [], "stopped_holding_reason": []}, )"
                              R"("warnings": [], "error": {"kind": "library", )"
                              R"("message": "rename failed: )"),
              std::string::npos)
        << failed.out;

    // With its names left out the command is a usage error: status 2 instead of 1, and a null
    // result in place of the object.
    const clitest::ToolResult usage = Run({"--json", "rename", "share"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find(R"("ok": false, "command": "rename", "status": 2, "result": null)"),
              std::string::npos)
        << usage.out;
}

TEST_F(ToolTest, AttributeQuestionsAnswerYesOrNo) {
    EXPECT_EQ(Run({"is-app", "webadmin"}).out, "no\n");
    EXPECT_EQ(Run({"is-app", "photoalbum"}).out, "yes\n");
    EXPECT_EQ(Run({"is-package", "addon-wiki"}).out, "yes\n");
    EXPECT_EQ(Run({"skip-bootup-check", "printspool"}).out, "yes\n");
    EXPECT_EQ(Run({"flags", "netshare"}).out,
              "ip_sensitive yes\nmtu_sensitive no\nhostname_sensitive yes\n"
              "is_file_protocol yes\nis_application no\nis_package no\nlink_sensitive no\n"
              "user_controllable yes\nset_stop_on_bootup no\nskip_bootup_check no\n"
              "support_one_click_enable yes\n");
}

TEST_F(ToolTest, LibraryLogLinesGoToStandardErrorUnlessQuiet) {
    // The dependency loop in the demo makes the library log while the sort still succeeds, which
    // gives this test its log lines. They must carry the "library (error)" mark and not the tool's
    // own "teskservice:" prefix.
    const clitest::ToolResult loud = Run({"sort"});
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.err.find("library (error): service_sort_start_list.cpp:"), std::string::npos)
        << loud.err;
    EXPECT_EQ(loud.err.find("teskservice: service_sort"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("loop detect when sort service start order !!"), std::string::npos)
        << loud.err;

    const clitest::ToolResult quiet = Run({"--quiet", "sort"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // The quiet option may silence standard error only; the sorted list has to stay the same byte
    // for byte.
    EXPECT_EQ(quiet.out, loud.out);
}

TEST_F(ToolTest, RootComesFromTheOptionOrElseTheEnvironment) {
    // RunTool is called directly because Run would put --root in front. StartProgram drops any
    // TESK_ROOT inherited from the test's environment, so the value given here is the one the tool
    // sees.
    const clitest::ToolResult fromEnvironment =
        RunTool({"list", "FILE_PROTOCOL"}, {"TESK_ROOT=" + root_.string()});
    EXPECT_EQ(Lines(fromEnvironment.out), kFileProtocols);

    // The variable names a folder that does not exist, so the right list can come only from the
    // option.
    const clitest::ToolResult optionWins =
        RunTool({"--root", root_.string(), "list", "FILE_PROTOCOL"},
                {"TESK_ROOT=/nonexistent/teskservice"});
    EXPECT_EQ(Lines(optionWins.out), kFileProtocols);
}

TEST_F(ToolTest, SortPutsDependenciesFirstAndReportsTheLoop) {
    // The names are given in the reverse of the expected order, so printing them back unsorted
    // would fail.
    EXPECT_EQ(Lines(Run({"sort", "photoalbum", "webserver", "netconfig"}).out),
              (Strings{"netconfig", "webserver", "photoalbum"}));

    const clitest::ToolResult whole = Run({"sort"});
    const Strings order = Lines(whole.out);
    EXPECT_EQ(order.size(), 30u);
    EXPECT_EQ(order.front(), "system");
    const auto position = [&](const char *name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    // The services mailrelay and virusscan depend on each other, so no order satisfies both. These
    // two lines fix where the sort breaks the loop: virusscan still follows storagemgr and comes
    // ahead of mailrelay.
    EXPECT_LT(position("storagemgr"), position("virusscan"));
    EXPECT_LT(position("virusscan"), position("mailrelay"));
    EXPECT_NE(whole.err.find("PushDependServ failed[0xE900"), std::string::npos) << whole.err;
}

bool Holds(const Strings &actions, const std::string &action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

TEST_F(ToolTest, PauseAllPausesDirectlyOrOnlyRecords) {
    EXPECT_EQ(Run({"pause-all", "Maintenance", "--record", "--quiet"}).status, 0);
    Strings actions = JournalActions(Journal());
    // This has to be checked before the second run, because the journal keeps growing across runs
    // and that run adds "pause netconfig". With --record the service gets an "override" line
    // alone.
    EXPECT_FALSE(Holds(actions, "pause netconfig"));
    EXPECT_TRUE(Holds(actions, "override netconfig"));

    EXPECT_EQ(Run({"pause-all", "Maintenance", "--setting", "maintenance", "--quiet"}).status, 0);
    actions = JournalActions(Journal());
    EXPECT_TRUE(Holds(actions, "pause netconfig"));
    // These services must not be paused even though the run covers all of them. The journal read
    // here holds both runs, so the check applies to the recording run too.
    for (const char *skipped : {"pause system", "pause webadmin", "pause addon-wiki"}) {
        EXPECT_FALSE(Holds(actions, skipped)) << skipped;
    }

    EXPECT_EQ(Run({"resume-all", "Maintenance", "--quiet"}).status, 0);
    EXPECT_TRUE(Holds(JournalActions(Journal()), "resume netconfig"));
}

TEST_F(ToolTest, ForbidAndPermitFollowTheShareInOppositeOrders) {
    EXPECT_EQ(Run({"forbid", "share", "Photos"}).status, 0);
    EXPECT_EQ(Run({"permit", "share", "Photos"}).status, 0);
    // The complete journal of both runs is compared: the pauses go mediaindex, netshare,
    // photoalbum, and the resumes go back from photoalbum to mediaindex. An action on another
    // service would also fail the test.
    EXPECT_EQ(JournalActions(Journal()),
              (Strings{"pause mediaindex", "pause netshare", "pause photoalbum",
                       "resume photoalbum", "resume netshare", "resume mediaindex"}));
}

TEST_F(ToolTest, RenameMovesTheServicesToTheNewShareName) {
    const Strings users = Lines(Run({"users", "share", "Photos"}).out);
    // This is an assertion because the later comparison relies on it: if the share had no users at
    // the start, the renamed share having none would look like success.
    ASSERT_EQ(users, (Strings{"mediaindex", "netshare", "photoalbum"}));
    EXPECT_EQ(Run({"rename", "share", "Photos", "Pictures"}).status, 0);
    EXPECT_EQ(Lines(Run({"users", "share", "Pictures"}).out), users);
    EXPECT_EQ(Run({"users", "share", "Photos"}).out, "");
}

TEST_F(ToolTest, RestartAndReloadReachHooksAndInitJobs) {
    EXPECT_EQ(Run({"reload", "FILE_PROTOCOL"}).status, 0);
    EXPECT_EQ(Run({"restart", "file_protocol"}).status, 0);
    const Strings activity = Lines(Activity());
    for (const char *line : {"init job netshare-daemon: reload", "init job unixexport: reload",
                             "hook filetransfer: restart", "init job netshare-names: restart"}) {
        EXPECT_TRUE(Holds(activity, line)) << line << "\n" << Activity();
    }
    // The service filetransfer belongs to the type and its hook did run for the restart, so a
    // missing reload line shows that the reload passed that hook by.
    EXPECT_FALSE(Holds(activity, "hook filetransfer: reload"));
}

TEST_F(ToolTest, SwitchOffStopsTheAddOnsThenPausesTheApplications) {
    // The folders must be covered before the first run of the tool, which would otherwise work on
    // the machine's own paths. The skip stands in the test body because GTEST_SKIP returns only
    // from the function that contains it.
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    EXPECT_EQ(Run({"switch", "off"}).status, 0);
    // The list fixes the order: the package tool first, then the scripts by their number, and the
    // application's hook after all of them.
    EXPECT_EQ(Lines(Activity()),
              (Strings{"package tool: onoffall stop", "start-up script 10-notes.sh: stop",
                       "start-up script 20-wiki.sh: stop", "start-up script 30-chat.sh: stop",
                       "hook backupjob: pause"}));
    const std::string journal = Journal();
    // The raw journal is searched because JournalActions keeps only action and target and would
    // lose the reason that follows them. The service netshare is not an application, so it must
    // not be paused.
    EXPECT_NE(journal.find("\tpause\tphotoalbum\tErrNetService\n"), std::string::npos) << journal;
    EXPECT_EQ(journal.find("\tpause\tnetshare"), std::string::npos) << journal;

    EXPECT_EQ(Run({"switch", "on"}).status, 0);
    // Calling back() on an empty list is undefined, so the test ends here if nothing was logged.
    // The last line being a script's start shows that no hook runs after the start-up scripts on
    // the way back on.
    ASSERT_FALSE(Activity().empty());
    EXPECT_EQ(Lines(Activity()).back(), "start-up script 30-chat.sh: start");
    EXPECT_NE(Journal().find("\tresume\tphotoalbum\tErrNetService\n"), std::string::npos);
}

TEST_F(ToolTest, ByActionFormsHandTheJoinedListAndTheActionReason) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    EXPECT_EQ(Run({"addons", "start", "--action", "upgrade", "addon-wiki", "addon-chat"}).status,
              0);
    ASSERT_FALSE(Activity().empty());
    // The two package names reach the package tool as one argument joined by a comma, after the
    // action word.
    EXPECT_EQ(Lines(Activity()).front(),
              "package tool: onoffall start upgrade addon-wiki,addon-chat");

    EXPECT_EQ(Run({"switch", "off", "--action", "upgrade", "addon-wiki"}).status, 0);
    EXPECT_TRUE(Holds(Lines(Activity()), "package tool: onoffall stop upgrade addon-wiki"));
    // With an action the pause is recorded under "upgradeAction", where the plain form of the
    // command records "ErrNetService".
    EXPECT_NE(Journal().find("\tpause\tphotoalbum\tupgradeAction\n"), std::string::npos);
}

TEST_F(ToolTest, VolumeRegisterAndUnregisterEditTheMapFiles) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    EXPECT_EQ(Run({"volume", "register", "service", "photoalbum", "/mnt/VolumeA/Photos"}).status,
              0);
    EXPECT_EQ(ReadFile("/usr/tesk/etc/service_volume.map"),
              "photoalbum=3f6d2a10-8c41-4b7e-9d25-6a1e0c7b4f93\n");

    EXPECT_EQ(Run({"volume", "unregister", "package", "addon-coderepo"}).status, 0);
    // ReadFile gives an empty string for a missing file as well as for an empty one, so this says
    // that no entry is left, not that the file still exists.
    EXPECT_EQ(ReadFile("/usr/tesk/etc/package_volume.map"), "");
    // The service map is read again to show that unregistering a package leaves the other map
    // alone.
    EXPECT_EQ(ReadFile("/usr/tesk/etc/service_volume.map"),
              "photoalbum=3f6d2a10-8c41-4b7e-9d25-6a1e0c7b4f93\n");
}

// A map entry outlives its service when the service is removed or renamed
// by hand; check names each such entry with the map that holds it.
TEST_F(ToolTest, CheckFindsVolumeMapEntriesForServicesTheRegistryDoesNotHold) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    // The second name is a near miss of the first, so only an exact comparison with the registry
    // tells them apart. The line that begins with '#' must produce no finding.
    clitest::WriteFile("/usr/tesk/etc/service_volume.map",
                       "photoalbum=1111\nphotoalbm=2222\n# note\n");
    clitest::WriteFile("/usr/tesk/etc/package_volume.map", "addon-wiki=3333\naddon-gone=4444\n");
    const clitest::ToolResult result = Run({"check"});
    EXPECT_EQ(result.status, 1) << result.err;
    // The loop is in the demo's own services and is therefore reported as well. Findings of the
    // service map come before those of the package map.
    EXPECT_EQ(Lines(result.out),
              (Strings{"loop: dependency loop: mailrelay -> virusscan -> mailrelay; the start "
                       "order of these services is not defined",
                       "unknown-map-service: /usr/tesk/etc/service_volume.map: has an entry for "
                       "'photoalbm', which the registry does not hold; remove the line or "
                       "correct the name",
                       "unknown-map-service: /usr/tesk/etc/package_volume.map: has an entry for "
                       "'addon-gone', which the registry does not hold; remove the line or "
                       "correct the name"}));
}

// The package tool and the start-up scripts are judged only where the
// registry holds an add-on package that the platform supports, wherever it
// stands in the registry (a large one is searched on several threads).
TEST_F(ToolTest, CheckJudgesTheAddOnProgramsOnlyWhereASupportedPackageIs) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    // UseServices replaces the demo's services below, so an entry left in this map for a demo
    // package would be reported as unknown and spoil the expected lists.
    clitest::WriteFile("/usr/tesk/etc/package_volume.map", "");
    const std::string tool = "/usr/tesk/bin/teskpkg";
    const std::string script = "/usr/local/etc/rc.d/10-notes.sh";
    const std::string toolFinding =
        "package-tool-not-runnable: the package tool '" + tool + "' is not executable";
    const std::string scriptFinding =
        "startup-script-not-runnable: the start-up script '" + script + "' is not executable";
    // ServiceText puts this text into the [service] section, and it opens a section of its own.
    // That is why "supported = no" is placed in front of it in the table: after it, the line would
    // fall under [attributes].
    const std::string package = "\n[attributes]\nis_package = yes\n";
    struct Case {
        const char *what;
        std::size_t services;  // the package, if any, is the last in the registry's order
        std::string lastText;
        Strings broken;
        Strings expected;
    };
    const Case cases[] = {
        {"a package, the tool broken", 3, package, {tool}, {toolFinding}},
        {"a package, a script broken", 3, package, {script}, {scriptFinding}},
        {"a package, both broken", 3, package, {tool, script}, {toolFinding, scriptFinding}},
        {"no package, both broken", 3, "", {tool, script}, {}},
        {"an unsupported package", 3, "supported = no\n" + package, {tool}, {}},
        {"a package last of many", 602, package, {tool}, {toolFinding}},
        {"a package, nothing broken", 3, package, {}, {}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<std::pair<std::string, std::string>> services;
        // One service fewer than the count is made here, and the last is added after the loop: 3
        // gives s0, s1 and zz-last, and 602 gives s0 to s600 and zz-last. The name "zz-last" sorts
        // behind every "s" name, which keeps the package at the end.
        for (std::size_t i = 0; i + 1 < each.services; ++i) {
            services.emplace_back("s" + std::to_string(i), clitest::ServiceText("1", {}));
        }
        services.emplace_back("zz-last", clitest::ServiceText("1", {}, each.lastText));
        UseServices(services);
        // Taking away the execute permission is what breaks a program here; the file stays in
        // place and readable.
        for (const std::string &program : each.broken) {
            clitest::fs::permissions(
                program, clitest::fs::perms::owner_read | clitest::fs::perms::owner_write);
        }
        const clitest::ToolResult result = Run({"check"});
        EXPECT_EQ(result.status, each.expected.empty() ? 0 : 1) << result.err;
        EXPECT_EQ(Lines(result.out), each.expected);
        // The covered folders last for the whole test, so the permissions must be put back before
        // the next case. The checks above are EXPECT and not ASSERT, so a mismatch does not skip
        // this step.
        for (const std::string &program : each.broken) {
            clitest::fs::permissions(program, clitest::fs::perms::owner_all);
        }
    }
}

// The stand-in cannot store an entry that begins with '#' or '[' (it would
// read back as a comment or a section); the refusal reaches the user in words.
TEST_F(ToolTest, NamesThePlatformCannotStoreAreRefusedInWords) {
    for (const Strings &command :
         {Strings{"pause", "FILE_PROTOCOL", "#note"}, Strings{"rename", "share", "Photos", "[x"}}) {
        const clitest::ToolResult result = Run(command);
        EXPECT_NE(result.status, 0) << command[0];
        EXPECT_NE(result.err.find("a name it cannot store"), std::string::npos) << result.err;
    }
    // Both commands must be refused before they act: no service was paused, and the share still
    // has its three users under the old name.
    EXPECT_EQ(JournalActions(Journal()), Strings{});
    EXPECT_EQ(Lines(Run({"users", "share", "Photos"}).out),
              (Strings{"mediaindex", "netshare", "photoalbum"}));
}

// The platform answers a malformed settings file with "not this device
// kind" and records the error; the library then reports success.
TEST_F(ToolTest, VolumeMapsReportAMalformedSettingsFileInsteadOfSuccess) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    // The value is neither yes nor no, which makes the file malformed. It is written after the
    // folders are covered and affects only this test's copy of the demo.
    clitest::WriteFile(root_ / "settings.conf", "[platform]\normix = maybe\n");
    for (const Strings &command :
         {Strings{"volume", "register", "service", "photoalbum", "/mnt/VolumeA/Photos"},
          Strings{"volume", "unregister", "package", "addon-coderepo"}}) {
        const clitest::ToolResult result = Run(command);
        // The status is 1, a failed operation, and not the 2 of a usage error, since both command
        // lines are well formed. For the first one the message must begin with "volume register
        // failed: ".
        EXPECT_EQ(result.status, 1) << command[1];
        EXPECT_NE(result.err.find(command[0] + " " + command[1] +
                                  " failed: the library reported success, but the platform "
                                  "recorded an error: a file of the root is malformed"),
                  std::string::npos)
            << result.err;
    }
}

}  // namespace
