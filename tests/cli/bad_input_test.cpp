// Bad input through the tool: every case gets a clear message on standard
// error and a non-zero exit, and nothing changes on disk, neither in the
// registry root nor in the fixed folders of add-on scripts, package tool and
// volume maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using clitest::Changes;
using clitest::DemoRootTest;
using clitest::TakeSnapshot;

// Exit status for arguments that break the tool's own rules, such as a malformed name, an unknown
// keyword or an argument left out.
constexpr int kUsageError = 2;
// Not limited to errors from the library: the rows that give one of the tool's own options as a
// REASON after "--" expect this status too, although the tool itself refuses them.
constexpr int kLibraryFailure = 1;

// Made of a character that names allow, so length is the only thing wrong with it. Messages that
// report a size count the whole argument: kLong alone gives "65536 bytes long", and "/" + kLong
// gives 65537.
const std::string kLong(65536, 'x');

// One command line and the refusal it must meet. The arguments are separate strings, so empty
// words, newlines and bytes that are not UTF-8 can be written as they are, without shell quoting.
struct BadInput {
    const char *label;
    std::vector<std::string> arguments;
    int status;
    // Only a part of the message, so the wording around it may change freely. Choose a part that
    // tells this refusal from others: "REASON is empty" also fixes which argument is blamed.
    const char *message;  // found in standard error
};

// GoogleTest appends the label to the test's name, so labels must be unique within an
// instantiation and use only letters, digits and underscores.
std::string PrintCase(const testing::TestParamInfo<BadInput> &info) { return info.param.label; }

// DemoRootTest already brings testing::Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second testing::Test base and make the fixture ambiguous.
class BadInputTest : public DemoRootTest, public testing::WithParamInterface<BadInput> {};

// Takes snapshots, runs the tool once, then compares. The checks are EXPECTs, so a wrong message
// does not keep a change on disk from being reported in the same run.
TEST_P(BadInputTest, IsRefusedAndChangesNothing) {
    // This has to come first: the fixed folders lie at set paths outside the test's root, and a
    // command that was wrongly accepted could write to them. If they cannot be covered, GTEST_SKIP
    // returns from the test before the tool is started.
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    // Taken after the cover is in place, so whatever covering did is already part of the starting
    // state and does not count as a change made by the tool.
    const clitest::Snapshot root = TakeSnapshot(root_);
    std::vector<clitest::Snapshot> fixed;
    // The snapshots are stored in the order of kFixedFolders. The last loop relies on this when it
    // pairs fixed[i] with kFixedFolders[i], so the two loops must walk the same list.
    for (const std::string &folder : clitest::kFixedFolders) {
        fixed.push_back(TakeSnapshot(folder));
    }

    // The only run of the tool, placed between the two sets of snapshots; any further command
    // added here would have its changes blamed on this case.
    const clitest::ToolResult result = Run(GetParam().arguments);

    // The exact status matters, not just that it is non-zero, because it tells a usage error from
    // a failure. For example, {"is-app", ""} must end with 2 and "rename volume" with 1. The
    // tool's error text is printed on a mismatch.
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    // A refused command must print nothing on standard output, even when it got as far as the
    // library, so a caller that reads the output never takes part of a result for an answer.
    EXPECT_EQ(result.out, "");
    // The overlong rows pass at least 65536 bytes, sixteen times this bound, so a message that
    // echoes such an argument fails here while an ordinary message has ample room.
    EXPECT_LT(result.err.size(), 4096u) << "the message repeats an overlong argument";
    // Compared with an empty list rather than tested with empty(), so that a failure prints the
    // entries that changed.
    EXPECT_EQ(Changes(root, TakeSnapshot(root_)), std::vector<std::string>{});
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        // Each folder is read again and compared with its own earlier snapshot. The folder's name
        // is added to the failure text, since the index alone would not show which one was
        // touched.
        EXPECT_EQ(Changes(fixed[i], TakeSnapshot(clitest::kFixedFolders[i])),
                  std::vector<std::string>{})
            << clitest::kFixedFolders[i];
    }
}

// Refused by the tool before any library call.
INSTANTIATE_TEST_SUITE_P(
    ToolRefuses, BadInputTest,
    testing::Values(
        BadInput{"empty_service", {"is-app", ""}, kUsageError, "SERVICE is empty"},
        BadInput{"overlong_service", {"flags", kLong}, kUsageError, "65536 bytes long"},
        BadInput{"binary_service",
                 {"is-package", "\x01\x02\xFF"},
                 kUsageError,
                 "control character 0x01"},
        BadInput{"non_utf8_service", {"flags", "\xFF\xFE"}, kUsageError, "not UTF-8"},
        BadInput{"slash_service", {"is-app", "../services/system"}, kUsageError, "holds '/'"},
        BadInput{"dotdot_service", {"flags", ".."}, kUsageError, "names a folder"},
        BadInput{"newline_in_sort",
                 {"sort", "webadmin", "web\nadmin"},
                 kUsageError,
                 "control character 0x0A"},
        // The parser would call the name missing; the word is no option.
        BadInput{"dash_service",
                 {"is-app", "-x"},
                 kUsageError,
                 "'-x' is no option here; a name that begins with '-' follows '--'"},
        BadInput{"unknown_type", {"list", "FROB"}, kUsageError, "unknown type 'FROB'"},
        BadInput{"empty_type", {"restart", ""}, kUsageError, "empty type name"},
        BadInput{"empty_type_in_list",
                 {"pause", "APP,,IP_SENS", "Maintenance"},
                 kUsageError,
                 "empty type name"},
        BadInput{"binary_type", {"reload", "\x01\x02APP"}, kUsageError, "unknown type"},
        BadInput{"overlong_type", {"list", kLong}, kUsageError, "unknown type"},
        BadInput{"empty_reason", {"pause-all", ""}, kUsageError, "REASON is empty"},
        BadInput{"newline_reason",
                 {"pause", "APP", "Main\ntenance"},
                 kUsageError,
                 "control character 0x0A"},
        BadInput{"overlong_reason", {"resume-all", kLong}, kUsageError, "65536 bytes long"},
        BadInput{"equals_reason", {"resume", "APP", "reason=x"}, kUsageError, "holds '='"},
        BadInput{"slash_setting",
                 {"pause-all", "Maintenance", "--setting", "../settings"},
                 kUsageError,
                 "holds '/'"},
        BadInput{"unknown_direction", {"addons", "begin"}, kUsageError, "not one of start|stop"},
        BadInput{"unknown_switch_code", {"switch", "1"}, kUsageError, "not one of on|off"},
        BadInput{
            "empty_action", {"switch", "on", "--action", ""}, kUsageError, "--action is empty"},
        BadInput{"comma_in_item",
                 {"addons", "stop", "--action", "upgrade", "addon-wiki,x"},
                 kUsageError,
                 "holds ','"},
        BadInput{"item_without_action",
                 {"switch", "off", "addon-wiki"},
                 kUsageError,
                 "requires --action"},
        BadInput{"unknown_category",
                 {"forbid", "folder", "Projects"},
                 kUsageError,
                 "not one of volume|share"},
        BadInput{
            "slash_share", {"forbid", "share", "Projects/../Public"}, kUsageError, "holds '/'"},
        BadInput{"newline_new_share",
                 {"rename", "share", "Projects", "Pro\njects"},
                 kUsageError,
                 "NEW holds the control character 0x0A"},
        BadInput{
            "equals_new_share", {"rename", "share", "Projects", "a=b"}, kUsageError, "holds '='"},
        BadInput{"blank_new_share",
                 {"rename", "share", "Projects", "Projects "},
                 kUsageError,
                 "ends with a blank"},
        BadInput{"relative_mount_path",
                 {"users", "volume", "share/VolumeA"},
                 kUsageError,
                 "not an absolute path"},
        BadInput{"dotdot_mount_path",
                 {"permit", "volume", "/mnt/VolumeA/../VolumeB"},
                 kUsageError,
                 "'..' component"},
        BadInput{"overlong_mount_path",
                 {"remove", "volume", "/" + kLong},
                 kUsageError,
                 "65537 bytes long"},
        BadInput{"unknown_map_kind",
                 {"volume", "register", "daemon", "webserver", "/mnt/VolumeA"},
                 kUsageError,
                 "not one of service|package"},
        BadInput{"equals_map_name",
                 {"volume", "register", "service", "a=b", "/mnt/VolumeA"},
                 kUsageError,
                 "holds '='"},
        BadInput{"newline_map_name",
                 {"volume", "unregister", "package", "addon-coderepo\n"},
                 kUsageError,
                 "control character 0x0A"},
        BadInput{"overlong_map_name",
                 {"volume", "unregister", "package", kLong},
                 kUsageError,
                 "65536 bytes long"},
        BadInput{"dotdot_register_path",
                 {"volume", "register", "service", "webserver", "/mnt/VolumeA/../../etc"},
                 kUsageError,
                 "'..' component"},
        BadInput{"unknown_subcommand", {"frobnicate"}, kUsageError, "unknown command 'frobnicate'"},
        BadInput{"group_without_subcommand",
                 {"volume"},
                 kUsageError,
                 "volume needs a command (register, unregister)"},
        BadInput{
            "missing_argument", {"rename", "share", "Projects"}, kUsageError, "rename needs NEW"},
        // Compared as text, it would miss the services that name /mnt/VolumeA.
        BadInput{"mount_path_with_trailing_slash",
                 {"forbid", "volume", "/mnt/VolumeA/"},
                 kUsageError,
                 "has a '/' at the end or a '//'"},
        BadInput{"option_given_twice",
                 {"graph", "--format", "dot", "--format", "svg"},
                 kUsageError,
                 "--format is given 2 times; give it once"},
        BadInput{
            "known_option_without_name", {"deps", "--reverse"}, kUsageError, "deps needs SERVICE"},
        // After "--" the tool's own options would be taken as values and the
        // command would run for real.
        BadInput{"dry_run_as_reason",
                 {"pause-all", "--", "--dry-run"},
                 kLibraryFailure,
                 "the REASON '--dry-run' is one of the tool's own options, given after '--'"},
        BadInput{"dry_run_after_service",
                 {"pause", "--", "APP", "--dry-run"},
                 kLibraryFailure,
                 "the REASON '--dry-run' is one of the tool's own options"},
        BadInput{"json_as_reason",
                 {"resume-all", "--", "--json"},
                 kLibraryFailure,
                 "the REASON '--json' is one of the tool's own options"},
        BadInput{"quiet_as_held_reason",
                 {"resume", "--", "APP", "--quiet"},
                 kLibraryFailure,
                 "the REASON '--quiet' is one of the tool's own options"}),
    PrintCase);

// Passed on by the tool (with --force where it would refuse a name itself)
// and refused by the library or the platform.
INSTANTIATE_TEST_SUITE_P(
    LibraryRefuses, BadInputTest,
    testing::Values(BadInput{"rename_volume",
                             {"rename", "volume", "/mnt/VolumeA", "/mnt/VolumeC"},
                             kLibraryFailure,
                             "Invaild Argument (TLIB_SERVICECFG_SHARE == category)"},
                    // The platform's recorded error would blame the names.
                    BadInput{"rename_volume_in_words",
                             {"rename", "volume", "/mnt/VolumeA", "/mnt/VolumeC"},
                             kLibraryFailure,
                             "the library renames shares only, not volumes; give 'share'"},
                    BadInput{"path_on_no_volume",
                             {"volume", "register", "service", "webserver", "/srv/elsewhere"},
                             kLibraryFailure,
                             "Fail to parse volume path from [/srv/elsewhere]"},
                    BadInput{"unknown_mount_path",
                             {"users", "volume", "/mnt/VolumeC", "--force"},
                             kLibraryFailure,
                             "failed to enum share in /mnt/VolumeC"},
                    BadInput{"unknown_setting_group",
                             {"pause-all", "Maintenance", "--setting", "nosuch", "--force"},
                             kLibraryFailure,
                             "pause-all failed: something named was not found"},
                    BadInput{"duplicate_sort_name",
                             {"sort", "webadmin", "webadmin", "--force"},
                             kLibraryFailure,
                             "item list not match after sort."}),
    PrintCase);

}  // namespace
