// Command lines an operator mistypes: each is refused (or found to have
// nothing to do) with words that name the mistake, what it was checked
// against and the nearest known names, and the root stays as it was. The
// whole of standard error is compared, so that a lost suggestion or a
// message from the wrong check shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal_run.h"
#include "tool_run.h"

namespace {

using clitest::Changes;
using clitest::DemoRootTest;
using clitest::TakeSnapshot;
using Strings = std::vector<std::string>;

// Runs the tool on a demo root and compares exit status, standard error and standard output with
// whole expected texts. Two tables of Mistake rows feed one parameterised test, which pauses the
// demo, takes a snapshot, runs the row's command line and then checks that files and journal are
// unchanged. The ForcedNameTest cases need another setup or looser checks: --force, a shortened
// share table, a large registry, JSON output and a terminal.
constexpr int kNothingToDo = 0;
// A name that fails its check ends with 1, the same status as a command the library itself fails,
// so status alone does not tell the two apart. A command line that cannot be understood ends with
// 2.
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// The sorted union of both sources on the demo root. A share added to the demo's table or to one
// of its services has to be added here too.
const std::string kShares =
    "the platform's share table and the shares that services hold: Archive, Backup, Homes, "
    "Media, Photos, Projects, Public, Web";
// Begins with a space and ends with the newline, so a case joins it straight to its message. The
// messages with status 2 do not carry it: they point to --help instead.
const std::string kForceHint = " Nothing was done; --force runs the command anyway.\n";

struct Mistake {
    // Becomes the last part of the test's name, so it has to be unique within its table and made
    // of letters, digits and underscores.
    const char *label;
    Strings arguments;
    int status;
    std::string err;  // standard error, whole
    // Empty unless a case says otherwise, so a refusal that also prints to standard output fails.
    std::string out = "";
};

// GoogleTest calls this for each row to name its test, as in
// Names/MistakenCommandTest.IsNamedAndChangesNothing/mistyped_state; without it the rows would be
// numbered.
std::string PrintCase(const testing::TestParamInfo<Mistake> &info) { return info.param.label; }

// Every case runs on the demo with its maintenance pause taken, so that a
// held reason is there to be mistyped.
class MistakenCommandTest : public DemoRootTest, public testing::WithParamInterface<Mistake> {};

TEST_P(MistakenCommandTest, IsNamedAndChangesNothing) {
    // If the pause fails the test stops, since the rows that mistype 'Maintenance' would then fail
    // for a reason of their own.
    ASSERT_EQ(Run({"--quiet", "pause-all", "Maintenance"}).status, 0);
    // Taken after the pause, so that what the pause itself wrote does not count as a change made
    // by the mistaken command.
    const clitest::Snapshot before = TakeSnapshot(root_);
    const std::string journal = Journal();

    const clitest::ToolResult result = Run(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.out, GetParam().out);
    // An empty list means that no difference was found between the two snapshots.
    EXPECT_EQ(Changes(before, TakeSnapshot(root_)), Strings{});
    EXPECT_EQ(Journal(), journal);
}

// These lines are well formed but give a name that does not fit. One wrong or lacking letter
// brings a suggestion: 'Photo' gives 'Photos', and '/mnt/VolumeC', equally near to two volumes,
// gives both. 'Holiday' is near no held reason, so it ends with 0 and a line on standard output.
// What a name is checked against depends on the command: permit, forbid and users take the share
// table and the held shares, rename the held shares alone. The rows with --quiet show that a
// refusal is still printed.
INSTANTIATE_TEST_SUITE_P(
    Names, MistakenCommandTest,
    testing::Values(
        Mistake{"mistyped_held_reason",
                {"resume-all", "Maintenence"},
                kRefused,
                "teskservice: resume-all: no service holds the pause reason 'Maintenence' "
                "(checked against the pause reasons that services hold: Maintenance); did you "
                "mean 'Maintenance'?" +
                    kForceHint},
        Mistake{"mistyped_held_reason_by_type",
                {"--quiet", "resume", "APP", "Maintenence"},
                kRefused,
                "teskservice: resume: no service holds the pause reason 'Maintenence' "
                "(checked against the pause reasons that services hold: Maintenance); did you "
                "mean 'Maintenance'?" +
                    kForceHint},
        Mistake{"mistyped_state",
                {"list", "--state", "runing"},
                kRefused,
                "teskservice: list: no service can be in the state 'runing' (checked against the "
                "states the platform names and the services show: paused, running, stopped, "
                "unknown); did you mean 'running'?" +
                    kForceHint},
        // Nothing like a held reason: a resume run twice must stay harmless.
        Mistake{"reason_nobody_holds",
                {"resume-all", "Holiday"},
                kNothingToDo,
                "",
                "resume-all: no service holds the pause reason 'Holiday'; nothing to do.\n"},
        Mistake{"mistyped_share_permitted",
                {"permit", "share", "Photo"},
                kRefused,
                "teskservice: permit: the platform knows no share 'Photo' (checked against " +
                    kShares + "); did you mean 'Photos'?" + kForceHint},
        Mistake{"mistyped_share_forbidden_quietly",
                {"--quiet", "forbid", "share", "Photo"},
                kRefused,
                "teskservice: forbid: the platform knows no share 'Photo' (checked against " +
                    kShares + "); did you mean 'Photos'?" + kForceHint},
        Mistake{"mistyped_share_users",
                {"users", "share", "Photo"},
                kRefused,
                "teskservice: users: the platform knows no share 'Photo' (checked against " +
                    kShares + "); did you mean 'Photos'?" + kForceHint},
        Mistake{"unknown_volume",
                {"remove", "volume", "/mnt/VolumeC"},
                kRefused,
                "teskservice: remove: the platform knows no volume '/mnt/VolumeC' (checked "
                "against the platform's volume table and the volumes that services hold: "
                "/mnt/VolumeA, /mnt/VolumeB); did you mean '/mnt/VolumeA' or '/mnt/VolumeB'?" +
                    kForceHint},
        Mistake{"mistyped_setting_group",
                {"--quiet", "pause-all", "M", "--setting", "maintenanse"},
                kRefused,
                "teskservice: pause-all: the platform has no setting group 'maintenanse' "
                "(checked against the platform's setting groups: maintenance, platform); did "
                "you mean 'maintenance'?" +
                    kForceHint},
        Mistake{"service_given_twice",
                {"sort", "netshare", "netshare"},
                kRefused,
                "teskservice: sort: 'netshare' is given twice as SERVICE; give each name once." +
                    kForceHint},
        Mistake{"rename_onto_a_held_share",
                {"rename", "share", "Photos", "Media"},
                kRefused,
                "teskservice: rename: the share 'Media' is already held by mediaindex, "
                "mediastream, netshare; renaming 'Photos' onto it would name it twice in a "
                "share list. Give a name that no service holds." +
                    kForceHint},
        Mistake{"rename_onto_itself",
                {"rename", "share", "Photos", "Photos"},
                kRefused,
                "teskservice: rename: the new name 'Photos' is the old one; give the share's "
                "new name." +
                    kForceHint},
        Mistake{"rename_of_a_share_nobody_holds",
                {"rename", "share", "Photo", "Pictures"},
                kRefused,
                "teskservice: rename: no service holds the share 'Photo' (checked against the "
                "shares that services hold: Archive, Backup, Homes, Media, Photos, Projects, "
                "Public, Web); did you mean 'Photos'?" +
                    kForceHint}),
    PrintCase);

// These lines fail on their form, and the hint names the help nearest to the mistake: that of the
// tool, of the group 'volume' or of the command. '-o' stands before list, yet the hint is for
// list, so the command is still found behind an unknown option. A suggestion need not be alike in
// spelling: 'status' leads to 'show'. What follows -- counts as arguments, and the first one too
// many is named. 'disk' ends with 2 and not 1, because CATEGORY takes one of two fixed words.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, MistakenCommandTest,
    testing::Values(
        Mistake{"mistyped_command",
                {"shwo", "netshare"},
                kUsage,
                "teskservice: unknown command 'shwo'; did you mean 'show'? Run 'teskservice "
                "--help' for the commands.\n"},
        Mistake{"command_of_another_tool",
                {"status"},
                kUsage,
                "teskservice: unknown command 'status'; did you mean 'show'? Run 'teskservice "
                "--help' for the commands.\n"},
        Mistake{"help_as_a_command",
                {"help"},
                kUsage,
                "teskservice: unknown command 'help'; did you mean '--help'? Run 'teskservice "
                "--help' for the commands.\n"},
        Mistake{"mistyped_command_of_a_group",
                {"volume", "regster", "service", "webserver", "/mnt/VolumeA"},
                kUsage,
                "teskservice: unknown command 'regster'; did you mean 'register'? Run "
                "'teskservice volume --help' for the commands.\n"},
        Mistake{"option_of_another_tool",
                {"-o", "json", "list"},
                kUsage,
                "teskservice: unknown option '-o'. Run 'teskservice list --help' for its "
                "arguments.\n"},
        Mistake{"mistyped_option",
                {"list", "--jsn"},
                kUsage,
                "teskservice: unknown option '--jsn'; did you mean '--json'? Run 'teskservice "
                "list --help' for its arguments.\n"},
        Mistake{"argument_too_many",
                {"show", "netshare", "--", "a", "b"},
                kUsage,
                "teskservice: 'a' is one argument more than show takes. Run 'teskservice show "
                "--help' for its arguments.\n"},
        Mistake{"missing_argument",
                {"deps"},
                kUsage,
                "teskservice: deps needs SERVICE. Run 'teskservice deps --help' for its "
                "arguments.\n"},
        Mistake{"missing_value",
                {"pause-all", "M", "--setting"},
                kUsage,
                "teskservice: --setting needs a value (GROUP). Run 'teskservice pause-all "
                "--help' for its arguments.\n"},
        Mistake{"value_refused",
                {"users", "disk", "Photos"},
                kUsage,
                "teskservice: CATEGORY is 'disk', not one of volume|share. Run 'teskservice "
                "users --help' for its arguments.\n"},
        Mistake{"no_command",
                {},
                kUsage,
                "teskservice: no command was given. Run 'teskservice --help' for the "
                "commands.\n"}),
    PrintCase);

// Starts from the demo without the maintenance pause that the tables above rely on.
class ForcedNameTest : public DemoRootTest {};

// --force hands a refused name on, and the library's own answer counts.
TEST_F(ForcedNameTest, ForceRunsTheCommandAnyway) {
    const clitest::ToolResult users = Run({"users", "share", "Photo", "--force"});
    EXPECT_EQ(users.status, 0) << users.err;
    // The library finds no service for 'Photo' and does not count that as an error, so the answer
    // is empty with status 0.
    EXPECT_EQ(users.out, "");
    const clitest::ToolResult sorted = Run({"sort", "netshare", "netshare", "--force"});
    EXPECT_EQ(sorted.status, 1);
    // The name check would end with 1 as well, so the words show that the library was reached: the
    // check says 'is given twice', the library's failure 'sort failed'.
    EXPECT_NE(sorted.err.find("sort failed"), std::string::npos) << sorted.err;
}

// A share that services still hold after it left the share table is still
// theirs to be permitted, forbidden or removed.
TEST_F(ForcedNameTest, AShareServicesHoldIsKnownWithoutTheShareTable) {
    // The table now lists Public alone, so 'Photos' can be known only through the services that
    // hold it.
    clitest::WriteFile(root_ / "shares.conf", "Public = /mnt/VolumeA/Public\n");
    const clitest::ToolResult users = Run({"users", "share", "Photos"});
    EXPECT_EQ(users.status, 0) << users.err;
    EXPECT_EQ(users.out, "mediaindex\nnetshare\nphotoalbum\n");
}

// A name is known when the platform's table lists it or any one service
// holds it: the one service may be the last of a large registry, which the
// search meets on another reader thread, and a name only the table lists
// needs no service. A near miss is still refused with the whole list.
TEST_F(ForcedNameTest, ANameOnlyTheLastOfManyServicesHoldsIsKnown) {
    std::vector<std::pair<std::string, std::string>> services;
    // 601 services without shares, volumes or reasons, named s0 to s600, stand before the one that
    // matters.
    for (int i = 0; i < 601; ++i) {
        services.emplace_back("s" + std::to_string(i), clitest::ServiceText("1", {}));
    }
    // The name sorts behind every s-number. This service alone holds the share, the volume and the
    // pause reason that the cases ask for.
    services.emplace_back("zz-last", clitest::ServiceText("8", {},
                                                          "[share]\nRare\n[volume]\n/mnt/Rare\n"
                                                          "[pause_reason]\nRarely"));
    UseServices(services);
    // The third argument labels a failure below, so a case needs at least three arguments.
    struct Case {
        Strings arguments;
        int status;
        std::string err;
    };
    // Every case is a dry run, so the registry stays the same and the order of the cases does not
    // matter. 'Web' is held by none of these services and is known from the table alone. Renaming
    // 'Rare' to 'Seldom' needs the first name to be held and the second not. '/mnt/Rare' passes
    // the name check because zz-last holds it, and then fails in the library with status 1 and
    // without the --force hint. For 'Rar' the message names its two sources but lists no shares,
    // unlike kShares.
    const Case cases[] = {
        {{"forbid", "share", "Rare", "--dry-run"}, 0, ""},
        {{"forbid", "share", "Web", "--dry-run"}, 0, ""},
        // Past the check: the library's own answer, for a volume no table lists.
        {{"remove", "volume", "/mnt/Rare", "--dry-run"},
         kRefused,
         "teskservice: remove failed: something named was not found (a folder of the root, a "
         "setting group, a volume or share). Correct what it names and run the command again; "
         "--verbose shows the error code.\n"},
        {{"resume-all", "Rarely", "--dry-run"}, 0, ""},
        {{"rename", "share", "Rare", "Seldom", "--dry-run"}, 0, ""},
        {{"forbid", "share", "Rar", "--dry-run"},
         kRefused,
         "teskservice: forbid: the platform knows no share 'Rar' (checked against the "
         "platform's share table and the shares that services hold); did you mean 'Rare'?" +
             kForceHint},
        {{"resume-all", "Rarel", "--dry-run"},
         kRefused,
         "teskservice: resume-all: no service holds the pause reason 'Rarel' (checked against "
         "the pause reasons that services hold: Rarely); did you mean 'Rarely'?" +
             kForceHint},
    };
    for (const Case &each : cases) {
        const clitest::ToolResult result = Run(each.arguments);
        EXPECT_EQ(result.status, each.status) << each.arguments[2] << ": " << result.err;
        EXPECT_EQ(result.err, each.err) << each.arguments[2];
    }
}

TEST_F(ForcedNameTest, JsonNamesTheKindAndTheSuggestions) {
    // With --json the refusal is looked for on standard output, where a script reads the result,
    // with the same status 1 as in text form.
    const clitest::ToolResult result = Run({"--json", "permit", "share", "Photo"});
    EXPECT_EQ(result.status, 1);
    // Searches for pieces of the printed text, so it depends on the one space after each colon as
    // well as on the names and values.
    EXPECT_NE(result.out.find(R"("kind": "unknown-name")"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(R"("suggestions": ["Photos"])"), std::string::npos) << result.out;
}

TEST_F(ForcedNameTest, AGraphSelectionOfNothingIsSaidAndAPictureNeverGoesToATerminal) {
    // Both options together select nothing here. That is a warning and not a failure: the status
    // stays 0.
    const clitest::ToolResult empty = Run({"graph", "--type", "APP", "--from", "netshare"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err,
              "teskservice: warning: the selection of --type and --from holds no service; the "
              "graph is empty.\n");
    const std::string terminal = clitest::TerminalTextOf(root_, {"graph", "--format", "png"}, true);
    // The whole text is compared, so a single byte of image data would fail the test. The line
    // ends in \r\n because a terminal puts a carriage return before the newline that the tool
    // writes.
    EXPECT_EQ(terminal,
              "teskservice: graph --format png writes an image, not text; give --output FILE or "
              "send standard output to a file or a pipe.\r\n");
}

}  // namespace
