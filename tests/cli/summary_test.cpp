// What an operator reads after a changing command, compared whole on small
// registries: the headline's counts and words, the error line's list of
// failed steps, the JSON of a plan and of a run, and the services a remove
// leaves stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using Strings = std::vector<std::string>;

// One registry and one command, with the exact text expected on both streams. The failing services
// have the low numbers, so pause-all meets them at the end of its run: with 6 services and 3
// failing it pauses s6, s5 and s4, then fails on s3, s2 and s1.
struct SummaryCase {
    const char *label;
    int services;  // s1, s2, ...: pause-all takes them last first
    int failing;   // s1 to this one have a pause hook that exits 3
    Strings arguments;
    std::string out;
    std::string err;
};

void PrintTo(const SummaryCase &given, std::ostream *out) { *out << given.label; }

class NumberedServicesTest : public clitest::DemoRootTest {
protected:
    // Registers s1 up to s`count` and gives the first `failing` of them the hook that fails. With
    // `failing` at 0 the script is still written, but no service names it.
    void UseNumberedServices(int count, int failing) {
        clitest::WriteFile(root_ / "hooks/fail.sh", "#!/bin/sh\nexit 3\n");
        // Replaces the file's mode with read, write and execute for its owner, so that the script
        // can be started and give its exit status.
        clitest::fs::permissions(root_ / "hooks/fail.sh", clitest::fs::perms::owner_all);
        std::vector<std::pair<std::string, std::string>> services;
        for (int i = 1; i <= count; ++i) {
            services.emplace_back(
                "s" + std::to_string(i),
                clitest::ServiceText("1", {},
                                     i <= failing ? "\n[hooks]\npause = hooks/fail.sh" : ""));
        }
        UseServices(services);
    }
};

// The parameter is added in a subclass so that the tests without a table can use
// NumberedServicesTest with plain TEST_F.
class SummaryTest : public NumberedServicesTest, public testing::WithParamInterface<SummaryCase> {};

// The text for one failed step, which the summary's list and the error line must both give word
// for word. Reason M is built in, so a case that expects this text has to pause for M.
std::string FailedPause(int service) {
    const std::string name = "s" + std::to_string(service);
    return "pause " + name + " for reason M failed for service " + name +
           ": a hook, init job or tool program failed; the step ran the pause hook "
           "'hooks/fail.sh'";
}

TEST_P(SummaryTest, HeadlineAndErrorLineNameTheCountsInWords) {
    const SummaryCase &given = GetParam();
    UseNumberedServices(given.services, given.failing);
    Strings arguments = {"--quiet"};
    arguments.insert(arguments.end(), given.arguments.begin(), given.arguments.end());
    const clitest::ToolResult result = Run(arguments);
    // One failed hook is enough for status 3, although the error line says that the library
    // reported success, and more failures do not change the number.
    EXPECT_EQ(result.status, given.failing == 0 ? 0 : 3) << result.err;
    EXPECT_EQ(result.out, given.out);
    EXPECT_EQ(result.err, given.err);
}

// Begins with the full stop that closes the list of failed steps, so the texts put before it must
// end without one.
const std::string kAgain = ". Correct what is named and run the command again.\n";

// Standard output lists every failed step, the error line only the first three in step order: with
// 4 failing it names s4, s3 and s2 and then "1 more", with 6 it names s6, s5 and s4 and then "3
// more". The last line counts services, not steps, so the six steps under --record still give "2
// changed", and its three numbers add up to the services registered. A count of one takes the
// singular, as in "1 step on 1 service".
INSTANTIATE_TEST_SUITE_P(
    Counts, SummaryTest,
    testing::Values(
        SummaryCase{"one_step_on_one_service",
                    1,
                    0,
                    {"pause-all", "M"},
                    "pause-all took 1 step on 1 service, all succeeded\n"
                    "Services: 1 changed, 0 unchanged, 0 failed.\n",
                    ""},
        SummaryCase{"record_counts_each_service_once",
                    2,
                    0,
                    {"pause-all", "M", "--record"},
                    "pause-all took 6 steps on 2 services, all succeeded\n"
                    "Services: 2 changed, 0 unchanged, 0 failed.\n",
                    ""},
        SummaryCase{"one_of_six_failed",
                    6,
                    1,
                    {"pause-all", "M"},
                    "pause-all took 6 steps on 6 services, 1 failed:\n  " + FailedPause(1) +
                        "\nServices: 5 changed, 0 unchanged, 1 failed.\n",
                    "teskservice: pause-all: the library reported success, but 1 step of 6 "
                    "failed: " +
                        FailedPause(1) + kAgain},
        SummaryCase{"three_failed_are_all_named",
                    6,
                    3,
                    {"pause-all", "M"},
                    "pause-all took 6 steps on 6 services, 3 failed:\n  " + FailedPause(3) +
                        "\n  " + FailedPause(2) + "\n  " + FailedPause(1) +
                        "\nServices: 3 changed, 0 unchanged, 3 failed.\n",
                    "teskservice: pause-all: the library reported success, but 3 steps of 6 "
                    "failed: " +
                        FailedPause(3) + "; " + FailedPause(2) + "; " + FailedPause(1) + kAgain},
        SummaryCase{"four_failed_name_three_and_one_more",
                    6,
                    4,
                    {"pause-all", "M"},
                    "pause-all took 6 steps on 6 services, 4 failed:\n  " + FailedPause(4) +
                        "\n  " + FailedPause(3) + "\n  " + FailedPause(2) + "\n  " +
                        FailedPause(1) + "\nServices: 2 changed, 0 unchanged, 4 failed.\n",
                    "teskservice: pause-all: the library reported success, but 4 steps of 6 "
                    "failed: " +
                        FailedPause(4) + "; " + FailedPause(3) + "; " + FailedPause(2) +
                        "; and 1 more (see the summary)" + kAgain},
        SummaryCase{"all_six_failed",
                    6,
                    6,
                    {"pause-all", "M"},
                    "pause-all took 6 steps on 6 services, 6 failed:\n  " + FailedPause(6) +
                        "\n  " + FailedPause(5) + "\n  " + FailedPause(4) + "\n  " +
                        FailedPause(3) + "\n  " + FailedPause(2) + "\n  " + FailedPause(1) +
                        "\nServices: 0 changed, 0 unchanged, 6 failed.\n",
                    "teskservice: pause-all: the library reported success, but 6 steps of 6 "
                    "failed: " +
                        FailedPause(6) + "; " + FailedPause(5) + "; " + FailedPause(4) +
                        "; and 3 more (see the summary)" + kAgain}),
    [](const testing::TestParamInfo<SummaryCase> &param) { return param.param.label; });

// A plan's steps were not made: they carry no result and no failed flag.
TEST_F(NumberedServicesTest, APlanHoldsItsStepsAndARunAlsoTheirResults) {
    UseNumberedServices(2, 0);
    // Each %s is a plain marker for the fields in which a planned step and a made one differ. The
    // text put there must start with a comma, as it follows the last shared field.
    const std::string steps = R"({"step": "pause s2 for reason M", "kind": "pause-for-reason", )"
                              R"("call": "TLIBServicePauseByReason", )"
                              R"("arguments": ["s2", "M"], "service": "s2", "changed": true, )"
                              R"("outside_root": false%s}, )"
                              R"({"step": "pause s1 for reason M", "kind": "pause-for-reason", )"
                              R"("call": "TLIBServicePauseByReason", )"
                              R"("arguments": ["s1", "M"], "service": "s1", "changed": true, )"
                              R"("outside_root": false%s})";
    // Works on a copy, so one template serves both comparisons. Each search starts again from the
    // front and the loop ends when no marker is left, so `results` must not hold %s itself or it
    // would never end.
    auto withResults = [&steps](const std::string &results) {
        std::string text = steps;
        for (std::size_t at; (at = text.find("%s")) != std::string::npos;) {
            text.replace(at, 2, results);
        }
        return text;
    };
    const std::string counts = R"("service_counts": {"changed": 2, "unchanged": 0, "failed": 0}, )";
    // The plan comes before the run, and the run is still expected to change both services, so a
    // dry run that really paused them would show up in the second comparison.
    EXPECT_EQ(Run({"--quiet", "--json", "pause-all", "M", "--dry-run"}).out,
              R"({"format_version": 1, "ok": true, "command": "pause-all", "status": 0, )"
              R"("result": {"code": 0, "changed": true, )"
              R"("dry_run": true, "steps_followed": true, )" +
                  counts + R"("steps": [)" + withResults(R"(, "will_fail": null)") +
                  R"(]}, "warnings": [], "error": null})" + "\n");
    // Only the run has further lists after its steps. With no failing hook they are all empty, but
    // they are still written.
    EXPECT_EQ(Run({"--quiet", "--json", "pause-all", "M"}).out,
              R"({"format_version": 1, "ok": true, "command": "pause-all", "status": 0, )"
              R"("result": {"code": 0, "changed": true, )"
              R"("dry_run": false, "steps_followed": true, )" +
                  counts + R"("steps": [)" + withResults(R"(, "result": 0, "failed": false)") +
                  R"(], "failed": [], "stopped": [], "not_reached": [], "still_paused": [], )"
                  R"("stopped_holding_reason": []}, "warnings": [], "error": null})" +
                  "\n");
}

// No numbered services are set up here: the three names come from the registry that the base
// fixture provides. They are expected in alphabetical order with single spaces between them, and
// the remark about permitting stands on the same line.
TEST_F(NumberedServicesTest, ARemoveNamesTheServicesItLeftStopped) {
    const clitest::ToolResult result = Run({"--quiet", "remove", "share", "Photos"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "remove took 3 steps on 3 services, all succeeded\n"
              "Services: 3 changed, 0 unchanged, 0 failed.\n"
              "Stopped now: mediaindex netshare photoalbum (permitting a share does not start "
              "what was stopped)\n");
}

}  // namespace
