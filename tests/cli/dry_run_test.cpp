// --dry-run of every changing command on the demo appliance: the steps of the
// plan are the steps a real run then takes, in order, and the plan changed
// nothing (root, stand-in journal, fixed folders). A build whose layer the
// library's calls pass by refuses the plan instead of running for real.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "commands/completion.h"

#include "step_json.h"
#include "tool_run.h"

namespace {

using clitest::Changes;
using clitest::DemoRootTest;
using clitest::Lines;
using clitest::StepTexts;
using clitest::TakeSnapshot;
using Strings = std::vector<std::string>;

struct ChangingCommand {
    const char *label;
    Strings arguments;
};

std::string PrintCase(const testing::TestParamInfo<ChangingCommand> &info) {
    return info.param.label;
}

class DryRunTest : public DemoRootTest, public testing::WithParamInterface<ChangingCommand> {
protected:
    std::vector<clitest::Snapshot> FixedSnapshots() const {
        std::vector<clitest::Snapshot> fixed;
        for (const std::string &folder : clitest::kFixedFolders) {
            fixed.push_back(TakeSnapshot(folder));
        }
        return fixed;
    }
};

TEST_P(DryRunTest, PlansTheStepsOfTheRealRunAndChangesNothing) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    Strings arguments = {"--json", "--quiet"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const clitest::Snapshot root = TakeSnapshot(root_);
    const std::string journal = Journal();
    const std::vector<clitest::Snapshot> fixed = FixedSnapshots();

    Strings planArguments = arguments;
    planArguments.emplace_back("--dry-run");
    const clitest::ToolResult plan = Run(planArguments);
    ASSERT_EQ(plan.status, 0) << plan.err << plan.out;
    EXPECT_NE(plan.out.find("\"dry_run\": true"), std::string::npos) << plan.out;
    EXPECT_EQ(Changes(root, TakeSnapshot(root_)), Strings{});
    EXPECT_EQ(Journal(), journal);
    const std::vector<clitest::Snapshot> fixedAfter = FixedSnapshots();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        EXPECT_EQ(Changes(fixed[i], fixedAfter[i]), Strings{}) << clitest::kFixedFolders[i];
    }

    const clitest::ToolResult real = Run(arguments);
    ASSERT_EQ(real.status, 0) << real.err << real.out;
    const Strings done = StepTexts(real.out, "steps");
    EXPECT_FALSE(done.empty()) << "the case should take at least one step: " << real.out;
    EXPECT_EQ(StepTexts(plan.out, "steps"), done);
    bool changed = !Changes(root, TakeSnapshot(root_)).empty();
    const std::vector<clitest::Snapshot> fixedReal = FixedSnapshots();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        changed = changed || !Changes(fixed[i], fixedReal[i]).empty();
    }
    EXPECT_TRUE(changed) << "the real run should have changed something";
}

// Each changing command, with the forms that take other ways through the
// library (setting group, recording mode, action with a list). The list is
// the test's own: a command row that says it changes nothing while it does,
// or the other way round, fails below.
const ChangingCommand kChangingCommands[] = {
    {"pause", {"pause", "APP", "Maintenance"}},
    {"resume", {"resume", "FILE_PROTOCOL", "ErrNetService", "--force"}},
    {"pause_all", {"pause-all", "Maintenance"}},
    {"pause_all_setting", {"pause-all", "Maintenance", "--setting", "maintenance"}},
    {"pause_all_record", {"pause-all", "Maintenance", "--record"}},
    {"resume_all", {"resume-all", "ErrNetService", "--force"}},
    {"restart", {"restart", "FILE_PROTOCOL"}},
    {"reload", {"reload", "FILE_PROTOCOL"}},
    {"forbid", {"forbid", "share", "Photos"}},
    {"permit", {"permit", "share", "Photos"}},
    {"remove", {"remove", "share", "Photos"}},
    {"rename", {"rename", "share", "Photos", "Pictures"}},
    {"addons_stop", {"addons", "stop"}},
    {"addons_action", {"addons", "start", "--action", "upgrade", "addon-wiki"}},
    {"switch_off", {"switch", "off"}},
    {"switch_on", {"switch", "on"}},
    {"volume_register", {"volume", "register", "service", "photoalbum", "/mnt/VolumeA/Photos"}},
    {"volume_unregister", {"volume", "unregister", "package", "addon-coderepo"}},
};

INSTANTIATE_TEST_SUITE_P(ChangingCommands, DryRunTest, testing::ValuesIn(kChangingCommands),
                         PrintCase);

// The command words of a case: the first, or the first two where they name
// a command of two words ("volume register").
Strings CommandWords(const Strings &arguments) {
    const std::string two = arguments.size() > 1 ? arguments[0] + " " + arguments[1] : "";
    return teskcli::FindCommand(two) != nullptr ? Strings{arguments[0], arguments[1]}
                                                : Strings{arguments[0]};
}

std::string Joined(const Strings &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// The words completion offers after `typed`.
Strings Completions(Strings typed) {
    typed.insert(typed.begin(), teskcli::kCompleteWord);
    const std::string out = clitest::RunTool(typed).out;
    Strings words;
    for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1) {
        words.push_back(out.substr(at, end - at));
    }
    return words;
}

bool Holds(const Strings &words, const std::string &word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// --help, completion and the manual all offer --dry-run exactly on the
// commands of the list above.
TEST(DryRunOfferTest, ExactlyTheChangingCommandsTakeTheDryRun) {
    std::set<std::string> changing;
    for (const ChangingCommand &command : kChangingCommands) {
        changing.insert(Joined(CommandWords(command.arguments)));
    }
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        const bool changes = changing.contains(command.path);
        Strings typed;
        std::istringstream split(command.path);
        for (std::string word; split >> word;) {
            typed.push_back(word);
        }
        Strings help = typed;
        help.emplace_back("--help");
        EXPECT_EQ(clitest::RunTool(help).out.find("\n  --dry-run") != std::string::npos, changes)
            << command.path << " --help";
        typed.emplace_back("--");
        EXPECT_EQ(Holds(Completions(typed), "--dry-run"), changes) << command.path << " completion";
        const std::string entry = clitest::ManualEntry(command.path);
        EXPECT_NE(entry, "") << command.path << " has no entry in the manual";
        EXPECT_EQ(entry.find("--dry-run") != std::string::npos, changes)
            << command.path << " in the manual: " << entry;
    }
}

class DryRunRefusalTest : public DemoRootTest {
protected:
    // The build whose layer the library's calls pass by, on the scratch root.
    clitest::ToolResult RunUnwatched(const Strings &arguments) const {
        Strings toolArguments = {"--root", root_.string()};
        toolArguments.insert(toolArguments.end(), arguments.begin(), arguments.end());
        return clitest::RunProgram(
            clitest::ToolCommand(toolArguments, {}, TESK_CLI_UNWATCHED_TOOL));
    }
};

TEST_F(DryRunRefusalTest, ABuildWhoseLayerIsPassedByRefusesAndRunsNothing) {
    const clitest::Snapshot root = TakeSnapshot(root_);
    const clitest::ToolResult refused = RunUnwatched({"pause-all", "Maintenance", "--dry-run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("pause-all --dry-run refused"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("TLIBServicePauseByReason"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Changes(root, TakeSnapshot(root_)), Strings{});

    const clitest::ToolResult json =
        RunUnwatched({"--json", "pause-all", "Maintenance", "--dry-run"});
    EXPECT_NE(json.out.find(R"("error": {"kind": "unavailable", "message": "pause-all --dry-run )"),
              std::string::npos)
        << json.out;

    // Without --dry-run the same build runs and says it could not follow the steps.
    const clitest::ToolResult real = RunUnwatched({"--quiet", "pause-all", "Maintenance"});
    EXPECT_EQ(real.status, 0) << real.err;
    EXPECT_NE(real.out.find("its steps could not be followed"), std::string::npos) << real.out;
    EXPECT_NE(Journal(), "");
}

TEST_F(DryRunRefusalTest, ThePlainPlanNumbersTheStepsAndSaysItAssumesSuccess) {
    const clitest::ToolResult plan =
        Run({"pause-all", "Maintenance", "--setting", "maintenance", "--dry-run"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const Strings lines = Lines(plan.out);
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[0].find("the plan assumes that every step succeeds"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "   1. pause wirelessap for reason Maintenance");
    EXPECT_EQ(plan.out.find("webadmin"), std::string::npos) << "skipped by the setting group";
    EXPECT_EQ(plan.err, "") << "a plan holds the library's log lines back";
}

// Steps of the package tool and the start-up scripts name no service.
TEST_F(DryRunRefusalTest, TheHeadlineCountsServicesOnlyWhereStepsNameThem) {
    const Strings pauseAll = Lines(Run({"pause-all", "Maintenance", "--dry-run"}).out);
    ASSERT_FALSE(pauseAll.empty());
    EXPECT_EQ(pauseAll[0].rfind("pause-all would take 25 steps on 25 services;", 0), 0U)
        << pauseAll[0];
    const Strings addons = Lines(Run({"addons", "stop", "--dry-run"}).out);
    ASSERT_FALSE(addons.empty());
    EXPECT_EQ(addons[0].rfind("addons would take ", 0), 0U) << addons[0];
    EXPECT_EQ(addons[0].find(" on "), std::string::npos) << addons[0];
}

// A plan reads the states it names unreadable services by while the library
// plans, which changes nothing; it names them, and the platform's line about
// each comes once, as after a real run. The one unreadable service is the
// last: in a large registry another reader thread than the first meets it.
TEST_F(DryRunRefusalTest, APlanNamesTheServicesWhoseStateCannotBeRead) {
    for (const int others : {2, 601}) {
        SCOPED_TRACE(others);
        std::vector<std::pair<std::string, std::string>> services;
        for (int i = 0; i < others; ++i) {
            services.emplace_back("s" + std::to_string(i), clitest::ServiceText("1", {}));
        }
        services.emplace_back("zz-broken", "[service\nstatus = 1\n");
        UseServices(services);
        const clitest::ToolResult plan = Run({"pause-all", "Maintenance", "--dry-run"});
        EXPECT_EQ(plan.status, 0) << plan.err;
        const Strings err = Lines(plan.err);
        ASSERT_EQ(err.size(), 2U) << plan.err;
        EXPECT_NE(err[0].find("Malformed file ["), std::string::npos) << err[0];
        EXPECT_NE(err[0].find("/services/zz-broken], line 1"), std::string::npos) << err[0];
        EXPECT_EQ(err[1],
                  "teskservice: warning: the platform cannot read the state of zz-broken, so "
                  "pause-all left it out");
        const clitest::ToolResult json =
            Run({"--json", "--quiet", "restart", "APP", "--dry-run", "--detailed-exitcode"});
        EXPECT_EQ(json.status, 5) << "the restarts are pending: " << json.err;
        EXPECT_NE(json.out.find(R"("warnings": [{"code": "unreadable-service", "message": "the )"
                                R"(platform cannot read the state of zz-broken, so restart left )"
                                R"(it out"}])"),
                  std::string::npos)
            << json.out;
    }
}

}  // namespace
