// show, list, deps, check and graph on the demo appliance and on small
// registries made for one fault each; and the library's log lines, which
// reach syslog exactly as logged while standard error gets a copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal_run.h"
#include "tool_run.h"

namespace {

using clitest::Lines;
using clitest::ReadFile;
using clitest::ServiceText;
using clitest::WriteFile;
using Strings = std::vector<std::string>;

using InspectTest = clitest::DemoRootTest;

// The demo holds add-on packages, so the package tool is checked; outside a
// sandbox it is the machine's own, most often missing.
TEST_F(InspectTest, CheckNamesTheDemoLoopWithItsMembersInOrder) {
    const clitest::ToolResult result = Run({"check"});
    EXPECT_EQ(result.status, 1) << result.err;
    // The loop is written from the member that sorts first and closes by naming it again, so the
    // same loop has one spelling wherever the walk met it.
    Strings expected{
        "loop: dependency loop: mailrelay -> virusscan -> mailrelay; the start "
        "order of these services is not defined"};
    // The expectation follows the machine the test runs on: with the package tool in place only
    // the loop is left, without it there are two findings.
    if (!std::filesystem::exists("/usr/tesk/bin/teskpkg")) {
        expected.emplace_back(
            "package-tool-not-runnable: the package tool '/usr/tesk/bin/teskpkg' is missing");
    }
    EXPECT_EQ(Lines(result.out), expected);
    // The summary on standard error agrees in number with the findings, "1 thing" or "2 things",
    // so the expected text is built from the list and not fixed.
    EXPECT_NE(result.err.find("check found " + std::to_string(expected.size()) +
                              (expected.size() == 1 ? " thing " : " things ")),
              std::string::npos)
        << result.err;
}

TEST_F(InspectTest, CheckFindsEachFaultOnceWithItsStableCode) {
    // One service for each fault, plus base, which has none. beta also needs base, an edge that
    // leaves the loop and must not show up in it. frozen and held are opposites: paused without a
    // reason, and running with one. torn is running too, but its run key is 3.
    UseServices({
        {"alpha", ServiceText("1", {"beta"})},
        {"beta", ServiceText("1", {"gamma", "base"})},
        {"gamma", ServiceText("1", {"alpha"})},
        {"base", ServiceText("1", {})},
        {"selfish", ServiceText("1", {"selfish"})},
        {"orphan", ServiceText("1", {"nowhere"})},
        {"held", ServiceText("1", {}, "\n[pause_reason]\nMaintenance\n")},
        {"frozen", ServiceText("8", {})},
        {"hooked", ServiceText("1", {}, "\n[hooks]\nrestart = hooks/none.sh\n")},
        {"jobbed", ServiceText("1", {}, "\n[upstart_job]\nnojob\n")},
        {"torn", ServiceText("1", {}, "runkey = 3\n")},
    });
    const clitest::ToolResult result = Run({"check"});
    EXPECT_EQ(result.status, 1);
    // Loops come first, then the other findings by service name. The three members of the first
    // loop share one finding, and a service that needs itself is a loop of one. torn gets a code
    // of its own and not paused-no-reason, because only its run key says paused. The parentheses
    // keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(Lines(result.out),
              (Strings{
                  "loop: dependency loop: alpha -> beta -> gamma -> alpha; the start order of "
                  "these services is not defined",
                  "loop: dependency loop: selfish -> selfish; the start order of these services "
                  "is not defined",
                  "paused-no-reason: frozen: is paused but holds no pause reason, so no resume "
                  "by reason will take it back",
                  "reason-not-paused: held: holds the pause reasons Maintenance but is running",
                  "missing-hook: hooked: the restart hook '" + root_.string() +
                      "/hooks/none.sh' is missing",
                  "missing-init-job: jobbed: the init job 'nojob' is missing",
                  "missing-dependency: orphan: depends on 'nowhere', which the registry does not "
                  "hold",
                  "held-paused-no-reason: torn: its run key is 3 (enabled, held paused) but it "
                  "holds no pause reason, so no resume by reason sets it back (a recording "
                  "pause-all cut off between its two writes leaves this); record the pause again "
                  "with pause-all --record REASON, then resume-all REASON",
              }));
}

// Each action's hook is judged, in the order of the actions, whichever of
// them a service has.
TEST_F(InspectTest, CheckJudgesTheHookOfEveryActionAServiceHas) {
    // This order is the one check must report in; the loop that builds the expectation below
    // relies on it as well.
    const char *actions[] = {"start", "restart", "reload", "stop", "pause", "resume"};
    std::string all = "\n[hooks]\n";
    for (const char *action : actions) {
        all += std::string(action) + " = hooks/" + action + ".sh\n";
    }
    // ends writes resume before start in its file but is expected with start first, which shows
    // that the order of the report comes from the actions and not from the file. none has no hooks
    // and adds no finding.
    UseServices(
        {{"all", ServiceText("1", {}, all)},
         {"ends", ServiceText("1", {}, "\n[hooks]\nresume = hooks/r.sh\nstart = hooks/s.sh\n")},
         {"none", ServiceText("1", {})}});
    Strings expected;
    for (const char *action : actions) {
        expected.push_back("missing-hook: all: the " + std::string(action) + " hook '" +
                           root_.string() + "/hooks/" + action + ".sh' is missing");
    }
    expected.push_back("missing-hook: ends: the start hook '" + root_.string() +
                       "/hooks/s.sh' is missing");
    expected.push_back("missing-hook: ends: the resume hook '" + root_.string() +
                       "/hooks/r.sh' is missing");
    const clitest::ToolResult result = Run({"check"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(Lines(result.out), expected);
}

// A hook time limit that is no number fails every hook although the file
// parses: check names the file and key through the platform, and a run that
// meets it logs it once, not at every hook.
TEST_F(InspectTest, AMalformedHookTimeLimitIsFoundByCheckAndLoggedOncePerRun) {
    // Two services run the same hook, so a fault logged at every hook would turn up twice in one
    // run.
    UseServices({{"one", ServiceText("1", {}, "\n[hooks]\nrestart = hooks/one.sh\n")},
                 {"two", ServiceText("1", {}, "\n[hooks]\nrestart = hooks/one.sh\n")}});
    // The hook exists and can be executed, which leaves the time limit as the only thing for check
    // to find.
    clitest::WriteFile(root_ / "hooks/one.sh", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(root_ / "hooks/one.sh", std::filesystem::perms::owner_all);
    WriteFile(root_ / "settings.conf", "[platform]\nhook-timeout = abc\n");
    const std::string fault = root_.string() +
                              "/settings.conf: [platform] hook-timeout is 'abc', not one whole "
                              "number of seconds from 0 to 86400, so every hook and init job "
                              "fails without running; mend or remove that line";

    const clitest::ToolResult check = Run({"check"});
    EXPECT_EQ(check.status, 1) << check.err;
    // Exactly one finding, although two services have hooks: the fault belongs to the settings
    // file and not to a service.
    EXPECT_EQ(Lines(check.out), Strings{"bad-platform-setting: " + fault});

    // The same fault ends a run that needs the hooks with status 3, where check, which only
    // reports it, ends with 1.
    const clitest::ToolResult restart = Run({"restart", "app"});
    EXPECT_EQ(restart.status, 3) << restart.err;
    std::size_t logged = 0;
    // Each search starts one character behind the last match, so every place where the text occurs
    // is counted, wherever it stands in a line.
    for (std::size_t at = restart.err.find(fault); at != std::string::npos;
         at = restart.err.find(fault, at + 1)) {
        ++logged;
    }
    EXPECT_EQ(logged, 1U) << restart.err;
}

TEST_F(InspectTest, CheckOfACleanRegistryPrintsNothingAndExitsZero) {
    // top is stopped and needs a running service, an ordinary state that must not count as a
    // finding.
    UseServices({{"base", ServiceText("1", {})}, {"top", ServiceText("2", {"base"})}});
    const clitest::ToolResult result = Run({"check"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Only standard output has to be empty; scripts can take any output there as a finding.
    EXPECT_EQ(result.out, "");
}

TEST_F(InspectTest, DepsDrawsEachServiceOnceAndMarksWhereTheLoopCloses) {
    // system is reached two times. The second time it is marked "shown above" and not opened
    // again, since it was drawn on another branch. mailrelay under virusscan is its own ancestor,
    // so it gets the loop mark instead. Either mark ends its branch, which keeps the tree finite.
    EXPECT_EQ(Run({"deps", "mailrelay"}).out,
              "mailrelay\n"
              "|-- netconfig\n"
              "|   `-- system\n"
              "`-- virusscan\n"
              "    |-- storagemgr\n"
              "    |   `-- system  (shown above)\n"
              "    `-- mailrelay  (loop closes here)\n");
    // Reversed, each level holds the services that need the one above: mailrelay needs virusscan,
    // and virusscan needs mailrelay, which closes the loop after one step.
    const Strings reverse = Lines(Run({"deps", "virusscan", "--reverse"}).out);
    EXPECT_EQ(reverse,
              (Strings{"virusscan", "`-- mailrelay", "    `-- virusscan  (loop closes here)"}));
}

TEST_F(InspectTest, ShowGivesStateMeaningsResourcesAndProgramState) {
    // The rows are matched by their beginnings because some go on with text that depends on the
    // root, such as the path behind "resume: ". That one starts with 17 blanks, being a further
    // row of the hooks.
    const Strings lines = Lines(Run({"show", "backupjob"}).out);
    for (const char *line : {"  status:        running (1)", "  run key:       enabled (1)",
                             "  depends on:    storagemgr, scheduler",
                             "  shares:        Backup, Projects", "                 resume: "}) {
        // rfind with position 0 can match only at the start of the line, so a label in the middle
        // of another row does not count.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string &got) { return got.rfind(line, 0) == 0; }))
            << line << "\n"
            << Run({"show", "backupjob"}).out;
    }
    EXPECT_NE(Run({"show", "backupjob"}).out.find("backupjob.sh (runnable)"), std::string::npos);

    // Neither number has a meaning the tool knows. It must say "unknown" and still print the
    // number, so that the user sees what the file holds.
    UseServices({{"odd", ServiceText("5", {}, "runkey = 9\n")}});
    const std::string odd = Run({"show", "odd"}).out;
    EXPECT_NE(odd.find("status:        unknown (5)"), std::string::npos) << odd;
    EXPECT_NE(odd.find("run key:       unknown (9)"), std::string::npos) << odd;
}

// Defaults of a file the platform cannot read must not pass for its content.
TEST_F(InspectTest, ShowOfAServiceWhoseFileCannotBeReadSaysSoAndFails) {
    // The section header is never closed, so the file does not parse, although its second line
    // looks like a valid status.
    UseServices({{"base", ServiceText("1", {})}, {"broken", "[service\nstatus = 1\n"}});
    // One unreadable service makes the whole command fail with 1, yet the readable one beside it
    // is still shown.
    const clitest::ToolResult result = Run({"show", "base", "broken"});
    EXPECT_EQ(result.status, 1) << result.err;
    // The mark has to follow the service's heading directly, in the place where a readable service
    // has its rows.
    EXPECT_NE(result.out.find("broken\n  unreadable:    the platform cannot read its state"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("base\n  unreadable"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("cannot read the state of broken"), std::string::npos) << result.err;
}

// The platform logs the malformed file on every read; standard error shows
// the line once and how often it came.
TEST_F(InspectTest, EqualLogLinesInARowShowOnceWithTheirCount) {
    UseServices({{"base", ServiceText("1", {})}, {"broken", "[service\nstatus = 1\n"}});
    // check reads the broken file more than once, which is what gives the log equal lines to fold.
    const Strings err = Lines(Run({"check"}).err);
    const auto malformed = std::find_if(err.begin(), err.end(), [](const std::string &line) {
        return line.find("Malformed file") != std::string::npos;
    });
    ASSERT_NE(malformed, err.end()) << Run({"check"}).err;
    EXPECT_EQ(std::count(err.begin(), err.end(), *malformed), 1);
    // The next line is read through malformed[1], so there must be one behind the match.
    ASSERT_NE(malformed + 1, err.end());
    // The count belongs right under the line it speaks of, because its text refers to "the line
    // above".
    EXPECT_EQ(malformed[1].rfind("(the line above was logged ", 0), 0U) << malformed[1];
}

// deps reads the services it reaches and no other: a broken file is read
// (and logged) only where it is reached or every service counts.
TEST_F(InspectTest, DepsReadsOnlyTheServicesItReachesUnlessReversed) {
    // Two separate groups: web and base never lead to broken, while app names it directly, along
    // with a service that is absent.
    UseServices({{"web", ServiceText("1", {"base"})},
                 {"base", ServiceText("1", {})},
                 {"app", ServiceText("1", {"broken", "gone"})},
                 {"broken", "[service\nstatus = 1\n"}});
    // brokenRead tells whether the run has to open the broken file at all, apart from what the
    // tree shows.
    struct Case {
        Strings arguments;
        std::string out;
        bool brokenRead;
    };
    // The reverse walk from base draws only web but must still read every file, because any
    // service might name base; broken is read there without appearing in the tree.
    const Case cases[] = {
        {{"deps", "web"}, "web\n`-- base\n", false},
        {{"deps", "base", "--reverse"}, "base\n`-- web\n", true},
        // A file that cannot be read is still the registry's; an absent name is not.
        {{"deps", "app"}, "app\n|-- broken\n`-- gone  (not in the registry)\n", true},
    };
    for (const Case &c : cases) {
        const clitest::ToolResult result = Run(c.arguments);
        // Neither an unreadable nor an absent dependency makes deps fail; both are drawn and the
        // status stays 0.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        // The log line about the malformed file is the only trace of a read, so its presence or
        // absence stands for whether the file was opened.
        EXPECT_EQ(result.err.find("Malformed file") != std::string::npos, c.brokenRead)
            << c.arguments[1] << ": " << result.err;
    }
}

TEST_F(InspectTest, ListWithoutTypesIsATableOrNames) {
    UseServices({{"base", ServiceText("1", {})},
                 {"long-service-name", ServiceText("8", {}, "\n[pause_reason]\nA\nB\n")}});
    // Piped: the same columns, split by a tab, so that grep finds a status.
    EXPECT_EQ(Run({"list"}).out, "base\trunning (1)\t-\nlong-service-name\tpaused (8)\tA, B\n");
    EXPECT_EQ(Run({"list", "--names"}).out, "base\nlong-service-name\n");
    EXPECT_EQ(Run({"list", "--state", "paused"}).out, "long-service-name\tpaused (8)\tA, B\n");
    // With no match the piped form prints nothing at all, not even a header.
    EXPECT_EQ(Run({"list", "--state", "stopped", "--names"}).out, "");
    // Each column is as wide as its widest cell plus two blanks: the 17 characters of
    // long-service-name put STATUS at column 20. The last column is not padded, so no line ends in
    // blanks.
    EXPECT_EQ(Run({"list", "--table"}).out,
              "SERVICE            STATUS       PAUSE REASONS\n"
              "base               running (1)  -\n"
              "long-service-name  paused (8)   A, B\n");
}

// Each form holds every row it shows: a service whose state cannot be read
// is marked, never left out, and a name that needs escapes stays whole.
TEST_F(InspectTest, ListShowsEveryRowInTheFormAsked) {
    // One row of each kind: readable, unreadable, and a name with a quote, which is printed as it
    // is in the plain forms and escaped in JSON.
    UseServices({{"base", ServiceText("1", {})},
                 {"broken", "[service\nstatus = 1\n"},
                 {"we\"ird", ServiceText("8", {}, "\n[pause_reason]\nA\nB\n")}});
    // The frame around the rows is the same for every JSON case; it reports ok and status 0 even
    // with an unreadable service in the list.
    const std::string head = R"({"format_version": 1, "ok": true, "command": "list", "status": 0, )"
                             R"("result": {"code": null, "changed": false, )";
    const std::string tail = R"(]}, "warnings": [], "error": null})"
                             "\n";
    const std::string base = R"({"name": "base", "status": {"value": 1, "meaning": "running"}, )"
                             R"("pause_reasons": []})";
    const std::string weird = R"({"name": "we\"ird", "status": {"value": 8, "meaning": )"
                              R"("paused"}, "pause_reasons": ["A", "B"]})";
    struct Case {
        Strings arguments;
        std::string out;
    };
    // The widths come from the rows shown and the headers: with only we"ird left, SERVICE is the
    // widest cell of its column. An empty table keeps its header, unlike the piped form. An
    // unreadable service has a null status in JSON and "cannot be read" as text, and a filter on a
    // state leaves it out.
    const Case cases[] = {
        {{"list"}, "base\trunning (1)\t-\nbroken\tcannot be read\t-\nwe\"ird\tpaused (8)\tA, B\n"},
        {{"list", "--table", "--state", "paused"},
         "SERVICE  STATUS      PAUSE REASONS\nwe\"ird   paused (8)  A, B\n"},
        {{"list", "--table", "--state", "stopped"}, "SERVICE  STATUS  PAUSE REASONS\n"},
        {{"--json", "list"},
         head + R"("services": ["base", "broken", "we\"ird"], "table": [)" + base +
             R"(, {"name": "broken", "status": null, "pause_reasons": []}, )" + weird + tail},
        // --names shapes the plain form only.
        {{"--json", "list", "--state", "paused", "--names"},
         head + R"("services": ["we\"ird"], "table": [)" + weird + tail},
        {{"--json", "list", "--state", "stopped"}, head + R"("services": [], "table": [)" + tail},
    };
    for (const Case &c : cases) {
        const clitest::ToolResult result = Run(c.arguments);
        // An unreadable service does not make list fail, whereas show ends with 1 when asked for
        // one.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.arguments.back();
    }
}

// list writes its rows as it makes them: where standard output stops taking
// them, it says so and fails, and what did go out is the list's beginning.
TEST_F(InspectTest, AListThatCannotBeWrittenWholeFails) {
    using Sink = clitest::OutputSink;
    // The room has to be smaller than the demo's list, or the limited file would take everything
    // and the write would not fail; the assertion below guards this.
    constexpr std::size_t kRoom = 512;
    const std::string whole = Run({"list"}).out;
    ASSERT_GT(whole.size(), kRoom);
    struct Case {
        const char *name;
        Sink sink;
        std::string out;
        const char *reason;
    };
    // The first two sinks take nothing, so nothing may arrive. The third takes the first 512
    // bytes, and these must equal the beginning of the complete list even if they end in the
    // middle of a row. The reasons are the system's own texts for the three write errors.
    const Case cases[] = {
        {"full device", {.kind = Sink::Kind::kFullDevice}, "", "No space left on device"},
        {"pipe no one reads", {.kind = Sink::Kind::kClosedPipe}, "", "Broken pipe"},
        {"file that fills up", {.fileLimit = kRoom}, whole.substr(0, kRoom), "File too large"},
    };
    for (const Case &c : cases) {
        const clitest::ToolResult result =
            clitest::RunTool({"--root", root_.string(), "list"}, {}, TESK_CLI_TOOL, c.sink);
        // The tool has to meet the failed write as an error and exit with 1; on the closed pipe it
        // must not be ended by the signal such a write can raise.
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        // Standard error is compared whole, so the failure is reported once and with nothing else
        // beside it.
        EXPECT_EQ(result.err, std::string("teskservice: list: standard output could not be "
                                          "written (") +
                                  c.reason +
                                  "), so the list is incomplete or missing. Send it to a file "
                                  "system with room, or to a reader that reads it to the end.\n")
            << c.name;
    }
}

// On a terminal list is the padded table without being asked.
TEST_F(InspectTest, ListOnATerminalIsThePaddedTable) {
    UseServices({{"base", ServiceText("1", {})},
                 {"long-service-name", ServiceText("8", {}, "\n[pause_reason]\nA\n")}});
    // The same command sends tabs into a pipe; here only the kind of output differs. Screen turns
    // the terminal's text into lines, which must match the table that --table gives elsewhere.
    EXPECT_EQ(clitest::Screen(clitest::TerminalTextOf(root_, {"--quiet", "list"}, true)),
              (Strings{
                  "SERVICE            STATUS       PAUSE REASONS",
                  "base               running (1)  -",
                  "long-service-name  paused (8)   A",
              }));
}

TEST_F(InspectTest, GraphMarksLoopEdgesAndCutsByTypeAndStart) {
    // virusscan reaches mailrelay and is reached by it, so the cut keeps both loop edges and their
    // mark, while a service outside its dependencies drops out.
    const std::string from = Run({"graph", "--from", "virusscan"}).out;
    EXPECT_NE(from.find("\"virusscan\" -> \"mailrelay\" [color=red"), std::string::npos) << from;
    EXPECT_EQ(from.find("\"netshare\""), std::string::npos) << from;

    const std::string packages = Run({"graph", "--type", "PACKAGE"}).out;
    // The bracket behind the name looks for the line that defines a node; an unmarked edge that
    // merely ends in the name has none.
    EXPECT_NE(packages.find("\"addon-wiki\" ["), std::string::npos) << packages;
    EXPECT_EQ(packages.find("\"netconfig\" ["), std::string::npos) << packages;

    // Whether this works depends on Graphviz being installed, so the content is checked only when
    // the command succeeds.
    const clitest::ToolResult svg = Run({"graph", "--format", "svg"});
    if (svg.status == 0) {
        EXPECT_NE(svg.out.find("<svg"), std::string::npos);
    }
    // A search path with no programs in it makes the tool miss dot on every machine, so the
    // failure can be tested even where Graphviz is installed.
    const clitest::ToolResult noDot = clitest::RunTool(
        {"--root", root_.string(), "graph", "--format", "png"}, {"PATH=/nonexistent"});
    EXPECT_EQ(noDot.status, 1);
    EXPECT_NE(noDot.err.find("Graphviz's 'dot' program is not installed"), std::string::npos)
        << noDot.err;
    // No byte may reach standard output, or a redirected file would hold something that is not a
    // picture.
    EXPECT_TRUE(noDot.out.empty());
}

// A chain as long as a large registry: every walk must be iterative (a
// recursive one runs out of stack here) and every command must finish.
TEST_F(InspectTest, ALongChainOfTenThousandServicesIsWalkedByEveryCommand) {
    constexpr int kServices = 10000;
    // Zeros fill the number up to five digits, so 42 becomes s00042 and name order equals number
    // order. The number may have at most five digits: with six, the unsigned subtraction would
    // wrap around.
    auto name = [](int i) {
        std::string text = std::to_string(i);
        return "s" + std::string(5 - text.size(), '0') + text;
    };
    std::vector<std::pair<std::string, std::string>> services;
    for (int i = 0; i < kServices; ++i) {
        // Each service needs the one before it and s00000 needs nothing, so the chain has 9999
        // edges and no loop.
        services.emplace_back(name(i), ServiceText("1", i == 0 ? Strings{} : Strings{name(i - 1)}));
    }
    UseServices(services);

    const Strings tree = Lines(Run({"--quiet", "deps", name(kServices - 1)}).out);
    // Starting from the last service, the tree holds every service once, one level deeper each
    // time.
    ASSERT_EQ(tree.size(), static_cast<std::size_t>(kServices));
    // The last line is mostly indentation; what follows its last blank is the name, and it must be
    // the far end of the chain.
    EXPECT_EQ(tree.back().substr(tree.back().rfind(' ') + 1), name(0));
    EXPECT_EQ(Lines(Run({"--quiet", "deps", name(0), "--reverse"}).out).size(),
              static_cast<std::size_t>(kServices));
    const clitest::ToolResult check = Run({"--quiet", "check"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(Lines(Run({"--quiet", "list"}).out).size(), static_cast<std::size_t>(kServices));
    EXPECT_NE(Run({"--quiet", "show", name(0)}).out.find("needed by:     " + name(1)),
              std::string::npos);
    const std::string graph = Run({"--quiet", "graph"}).out;
    // 10000 node lines, 9999 edge lines and four for the frame (opening line, rankdir, node
    // defaults and closing brace) make 20003.
    EXPECT_EQ(Lines(graph).size(), static_cast<std::size_t>(2 * kServices - 1 + 4));
}

// The position is the syslog severity, 0 for emergency up to 7 for debug, so the order must not
// change; CopiesOfSyslogRecords uses the number as the index.
constexpr const char *kLevels[] = {"emergency", "alert",  "critical", "error",
                                   "warning",   "notice", "info",     "debug"};

// The records of the syslog file as the tool copies them to standard error:
// "level: message", without the message's closing newline.
Strings CopiesOfSyslogRecords(const std::string &file) {
    // The low three bits of a syslog priority are the severity and the rest is the facility. For
    // example, 14 & 7 is 6, which gives "info".
    constexpr int kLevelMask = 0x07;
    Strings copies;
    const std::string recorded = ReadFile(file);
    // A record is the priority, a tab, the message and a closing NUL. The NUL divides the records
    // because a message may contain line breaks. Every record must have it: the next start is
    // computed from its position.
    for (std::size_t start = 0; start < recorded.size();) {
        const std::size_t end = recorded.find('\0', start);
        const std::string record = recorded.substr(start, end - start);
        const std::size_t tab = record.find('\t');
        std::string message = record.substr(tab + 1);
        // Only one line break is taken off, so one inside the message stays as it was logged.
        if (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        const int level = std::stoi(record.substr(0, tab)) & kLevelMask;
        copies.push_back("library (" + std::string(kLevels[level]) + "): " + message);
        start = end + 1;
    }
    return copies;
}

TEST_F(InspectTest, SyslogGetsTheLibraryLinesAsLoggedAndStandardErrorACopy) {
    // The three commands run one after the other on the same root, and each runs two times, so
    // later runs see the state the earlier ones left.
    for (const Strings &command : {Strings{"sort"}, Strings{"pause-all", "Maintenance"},
                                   Strings{"resume-all", "Maintenance", "--force"}}) {
        const std::string file = (root_ / "syslog.records").string();
        for (const bool quiet : {false, true}) {
            // The file is removed before each run, so that the records compared are those of this
            // run alone. Removing a file that is not there yet is no error.
            clitest::fs::remove(file);
            Strings arguments = {"--root", root_.string()};
            if (quiet) {
                arguments.push_back("--quiet");
            }
            arguments.insert(arguments.end(), command.begin(), command.end());
            // The preloaded library writes what the tool sends to syslog into the file named by
            // the variable, so the test reads the records without the system's log.
            const clitest::ToolResult result = clitest::RunTool(
                arguments, {"LD_PRELOAD=" TESK_SYSLOG_TO_FILE, "TESK_TEST_SYSLOG_FILE=" + file,
                            clitest::PreloadAllowed()});
            const Strings records = CopiesOfSyslogRecords(file);
            // This holds for the quiet runs too: --quiet silences the copy on standard error, not
            // syslog. It also keeps two empty lists from passing as equal.
            ASSERT_FALSE(records.empty()) << command[0];
            // Every line but the tool's own, which begin with its name, is a copy.
            Strings shown;
            for (const std::string &line : Lines(result.err)) {
                if (line.rfind("teskservice: ", 0) != 0) {
                    shown.push_back(line);
                }
            }
            // The lists are compared whole and in order. That works as long as these commands log
            // no line two times in a row, since standard error would fold such a pair.
            EXPECT_EQ(shown, quiet ? Strings{} : records) << command[0];
        }
    }
    // The file now holds the records of the last run, resume-all with --quiet. At least one of
    // them has to carry the tool's name, so that it can be found in the system's log.
    const Strings sorted = CopiesOfSyslogRecords((root_ / "syslog.records").string());
    EXPECT_TRUE(std::any_of(sorted.begin(), sorted.end(), [](const std::string &text) {
        return text.find("teskservice: ") != std::string::npos;
    }));
}

// The count beside a folded line is exactly how often syslog got it again.
TEST_F(InspectTest, AFoldedLineCountsEveryRepeatThatSyslogGot) {
    UseServices({{"base", ServiceText("1", {})}, {"broken", "[service\nstatus = 1\n"}});
    const std::string file = (root_ / "syslog.records").string();
    const clitest::ToolResult result =
        clitest::RunTool({"--root", root_.string(), "check"},
                         {"LD_PRELOAD=" TESK_SYSLOG_TO_FILE, "TESK_TEST_SYSLOG_FILE=" + file,
                          clitest::PreloadAllowed()});
    // The records are brought into the form standard error uses, level included, so a record can
    // be searched for there as it is.
    const Strings records = CopiesOfSyslogRecords(file);
    const auto malformed = std::find_if(
        records.begin(), records.end(),
        [](const std::string &line) { return line.find("Malformed file") != std::string::npos; });
    ASSERT_NE(malformed, records.end());
    // The first time is the line itself; only the further ones are repeats. Four equal records
    // would read "logged 3 more times".
    const auto repeats = std::count(records.begin(), records.end(), *malformed) - 1;
    // The text expected below says "times", so there must be at least two repeats.
    ASSERT_GT(repeats, 1);
    // The line break between the two parts makes the count follow its line directly. Since the
    // number covers all equal records of the run, this also requires that they came in one
    // unbroken row.
    EXPECT_NE(result.err.find(*malformed + "\n(the line above was logged " +
                              std::to_string(repeats) + " more times)\n"),
              std::string::npos)
        << result.err;
}

}  // namespace
