// What a person reads from the tool where the platform has no describe query
// (the appliance's own has none) or has one that answers no topic, against
// what the stand-in's query lets the tool say: each command on one small
// fixture on the three platforms, whole text and JSON, and exit statuses.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using clitest::DescribeQuery;
using clitest::ServiceText;
using clitest::ToolResult;
using clitest::WriteFile;
using Strings = std::vector<std::string>;

struct Platform {
    const char *name;
    DescribeQuery query;
};

constexpr Platform kStandin = {"the stand-in's query", DescribeQuery::kStandin};
constexpr Platform kNoQuery = {"no query", DescribeQuery::kAbsent};
constexpr Platform kSilentQuery = {"a query that answers nothing",
                                   DescribeQuery::kAnsweringNothing};
constexpr Platform kPlatforms[] = {kStandin, kNoQuery, kSilentQuery};
// The platforms whose query tells the tool nothing.
constexpr Platform kUndescribed[] = {kNoQuery, kSilentQuery};

constexpr const char *kWaiting =
    "teskservice: waiting for another changing run of teskservice to end ";

// Two services that take IP changes, one with a hook, and a stopped one.
const std::vector<std::pair<std::string, std::string>> kServices = {
    {"app", ServiceText("1", {"base"},
                        "\n[attributes]\nip_sensitive = yes\n\n[hooks]\n"
                        "restart = hooks/app.sh")},
    {"base", ServiceText("1", {}, "\n[attributes]\nip_sensitive = yes")},
    {"idle", ServiceText("2", {})},
};

class NoDescribeTest : public clitest::DemoRootTest {
protected:
    // The fixture afresh, so that each platform starts from the same state.
    void Fresh(const std::vector<std::pair<std::string, std::string>> &services = kServices) {
        TearDown();
        SetUp();
        UseServices(services);
        WriteFile(root_ / "hooks/app.sh", "#!/bin/sh\nexit 0\n");
        clitest::fs::permissions(root_ / "hooks/app.sh", clitest::fs::perms::owner_all);
    }

    // Without the query the tool cannot tell one root from another and takes
    // one lock for all of them, so tests run at the same time may wait for
    // each other: the line that says so is left out of standard error.
    ToolResult RunOn(const Platform &platform, const Strings &arguments) {
        Strings line = {"--root", root_.string(), "--quiet"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        ToolResult result =
            clitest::RunTool(line, clitest::DescribeQueryEnvironment(platform.query));
        std::string err;
        for (const std::string &text : clitest::Lines(result.err)) {
            if (text.rfind(kWaiting, 0) != 0) {
                err += text + "\n";
            }
        }
        result.err = err;
        return result;
    }

    std::string Root() const { return root_.string(); }
};

// The warning of check where the platform tells nothing of what only it can
// judge.
std::string NotJudgedWarning(bool volumeMaps) {
    return std::string(
               "teskservice: warning: check could not judge whether hooks and init jobs "
               "can run, whether the package tool and start-up scripts can run, whether "
               "the skip lists of the setting groups name services the registry holds, "
               "whether the platform's share table holds the shares services use, ") +
           (volumeMaps ? "whether the volume maps name services the registry holds " : "") +
           "or whether the platform's own settings fail its hooks: only the platform can tell, "
           "and it does not say; look at these by hand\n";
}

// check reads the hooks of all six actions where the platform does not say
// which a service has; it still finds what the registry's files show, and
// says which findings it could not judge instead of passing over them.
TEST_F(NoDescribeTest, CheckFindsWhatTheRegistryShowsAndNamesWhatItCouldNotJudge) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    // Empty maps: the demo's name services this fixture does not hold.
    WriteFile("/usr/tesk/etc/service_volume.map", "");
    WriteFile("/usr/tesk/etc/package_volume.map", "");
    UseServices({{"app", ServiceText("1", {"base", "missing"},
                                     "\n[hooks]\nstart = hooks/app.sh\nrestart = hooks/app.sh\n"
                                     "reload = hooks/app.sh\nstop = hooks/app.sh\n"
                                     "pause = hooks/app.sh\nresume = hooks/gone.sh\n\n"
                                     "[share]\nPublic\nNowhere")},
                 {"base", ServiceText("8", {})}});
    WriteFile(root_ / "hooks/app.sh", "#!/bin/sh\nexit 0\n");
    clitest::fs::permissions(root_ / "hooks/app.sh", clitest::fs::perms::owner_all);
    WriteFile(root_ / "settings.conf",
              "[platform]\normix = yes\n\n[upkeep]\nskip-action-service = ghost\n");
    const std::string fromFiles =
        "missing-dependency: app: depends on 'missing', which the registry does not hold\n";
    const std::string pausedNoReason =
        "paused-no-reason: base: is paused but holds no pause reason, so no resume by reason "
        "will take it back\n";
    const std::string judgedByThePlatform =
        "missing-hook: app: the resume hook '" + Root() + "/hooks/gone.sh' is missing\n";
    const std::string besideTheRegistry =
        "unknown-skip-service: setting group 'upkeep': \"skip-action-service\" names 'ghost', "
        "which the registry does not hold, so pause-all --setting upkeep skips nothing for it "
        "(a misspelt name leaves the service it meant paused)\n"
        "unknown-share: app: uses the share 'Nowhere', which the platform's share table does "
        "not hold\n";
    struct Case {
        Platform platform;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {kStandin, fromFiles + judgedByThePlatform + pausedNoReason + besideTheRegistry,
         "teskservice: check found 5 things to look at in the registry; each finding names the "
         "services concerned.\n"},
        {kNoQuery, fromFiles + pausedNoReason,
         NotJudgedWarning(true) + "teskservice: check found 2 things to look at in the "
                                  "registry; each finding names the services concerned.\n"},
        {kSilentQuery, fromFiles + pausedNoReason,
         NotJudgedWarning(true) + "teskservice: check found 2 things to look at in the "
                                  "registry; each finding names the services concerned.\n"},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.platform.name);
        const ToolResult result = RunOn(each.platform, {"check"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, each.out);
        EXPECT_EQ(result.err, each.err);
        const nlohmann::json json =
            nlohmann::json::parse(RunOn(each.platform, {"--json", "check"}).out);
        EXPECT_EQ(json["result"]["findings"].size(), clitest::Lines(each.out).size());
        const bool told = each.platform.query == DescribeQuery::kStandin;
        EXPECT_EQ(json["warnings"].size(), told ? 0U : 1U);
        if (!told) {
            EXPECT_EQ(json["warnings"][0]["code"], "not-judged");
            EXPECT_EQ(
                "teskservice: warning: " + json["warnings"][0]["message"].get<std::string>() + "\n",
                NotJudgedWarning(true));
        }
    }
}

// show lists every hook of the six actions on each platform, and says of a
// program's state only what the platform tells.
TEST_F(NoDescribeTest, ShowListsTheHooksOfAllSixActions) {
    const std::vector<std::pair<std::string, std::string>> services = {
        {"app", ServiceText("1", {},
                            "\n[hooks]\nstart = hooks/app.sh\nrestart = hooks/app.sh\n"
                            "reload = hooks/app.sh\nstop = hooks/app.sh\n"
                            "pause = hooks/app.sh\nresume = hooks/gone.sh")}};
    const std::string lead = "app\n  supported:     yes\n  status:        ";
    const std::string middle =
        "\n  run key:       enabled (1)\n  pause reasons: -\n  depends on:    -\n"
        "  needed by:     -\n  shares:        -\n  volumes:       -\n  init jobs:     -\n";
    const std::string tail = "  flags set:     is_application, user_controllable\n";
    for (const Platform &platform : kPlatforms) {
        SCOPED_TRACE(platform.name);
        Fresh(services);
        const bool told = platform.query == DescribeQuery::kStandin;
        // Without the platform's word the hook is shown whole, as it hands it out.
        const std::string hook = told ? Root() + "/hooks/" : "app\t" + Root() + "/hooks/";
        const std::string runnable = told ? " (runnable)" : " (state unknown on this platform)";
        const std::string missing = told ? " (missing)" : " (state unknown on this platform)";
        const std::string expected =
            lead + (told ? "running (1)" : "unknown (1)") + middle +
            "  hooks:         start: " + hook + "app.sh" + runnable + "\n" +
            "                 restart: " + hook + "app.sh" + runnable + "\n" +
            "                 reload: " + hook + "app.sh" + runnable + "\n" +
            "                 stop: " + hook + "app.sh" + runnable + "\n" +
            "                 pause: " + hook + "app.sh" + runnable + "\n" +
            "                 resume: " + hook + "gone.sh" + missing + "\n" + tail;
        const ToolResult result = RunOn(platform, {"show", "app"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
    }
}

// A status the library does not name is shown once as unknown with its code,
// in text and JSON; the services come in the same order, read on one thread
// where the platform does not say that reads may run on several (enough
// services here for the stand-in's reads to take several threads).
TEST_F(NoDescribeTest, ListShowsEveryServiceWithTheWordsItHas) {
    std::vector<std::pair<std::string, std::string>> services = kServices;
    for (int i = 0; i < 600; ++i) {
        services.emplace_back("svc" + std::to_string(1000 + i),
                              ServiceText(i % 3 == 0 ? "8" : "1", {}));
    }
    for (const Platform &platform : kPlatforms) {
        SCOPED_TRACE(platform.name);
        Fresh(services);
        const bool told = platform.query == DescribeQuery::kStandin;
        const std::string running = told ? "running (1)" : "unknown (1)";
        std::string expected =
            "app\t" + running + "\t-\nbase\t" + running + "\t-\nidle\tstopped (2)\t-\n";
        for (int i = 0; i < 600; ++i) {
            expected += "svc" + std::to_string(1000 + i) + "\t" +
                        (i % 3 == 0 ? "paused (8)" : running) + "\t-\n";
        }
        const ToolResult result = RunOn(platform, {"list"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
        const nlohmann::json json = nlohmann::json::parse(RunOn(platform, {"--json", "list"}).out);
        const nlohmann::json &first = json["result"]["table"][0];
        EXPECT_EQ(first["name"], "app");
        EXPECT_EQ(first["status"]["value"], 1);
        EXPECT_EQ(first["status"]["meaning"], told ? "running" : "unknown (1)");
    }
}

// What the changing commands report they changed: where the platform cannot
// describe a service's state, its read calls show whether a step had
// anything to do, so a step that found its work done is told unchanged, as
// the stand-in's query tells it; a plan and its exit status are the same.
TEST_F(NoDescribeTest, ChangingCommandsTellWhatChangedAsTheReadCallsShowIt) {
    const std::string repeatedPause =
        "pause took 2 steps on 2 services, all succeeded; nothing changed\n"
        "Services: 0 changed, 2 unchanged, 0 failed.\nChanged nothing:\n"
        "  app was already paused for Maint\n  base was already paused for Maint\n";
    const std::string idleHolds = "Stopped, so not paused, though they hold the reason: idle\n";
    struct Run {
        Strings arguments;
        int status;
        std::string out;
    };
    const std::vector<Run> runs = {
        {{"pause", "IP_SENS", "Maint"},
         0,
         "pause took 2 steps on 2 services, all succeeded\n"
         "Services: 2 changed, 0 unchanged, 0 failed.\n"},
        {{"pause", "IP_SENS", "Maint"}, 0, repeatedPause},
        {{"pause-all", "--dry-run", "--detailed-exitcode", "Maint"},
         5,
         "pause-all would take 3 steps on 3 services (2 would change nothing); the plan assumes "
         "that every step succeeds:\n"
         "   1. pause idle for reason Maint\n"
         "   2. pause app for reason Maint  (changes nothing: app was already paused for Maint)\n"
         "   3. pause base for reason Maint  (changes nothing: base was already paused for "
         "Maint)\n"},
        {{"pause-all", "Maint"},
         0,
         "pause-all took 3 steps on 3 services, all succeeded\n"
         "Services: 1 changed, 2 unchanged, 0 failed.\nChanged nothing:\n"
         "  app was already paused for Maint\n  base was already paused for Maint\n" +
             idleHolds},
        {{"pause-all", "Maint"},
         0,
         "pause-all took 3 steps on 3 services, all succeeded; nothing changed\n"
         "Services: 0 changed, 3 unchanged, 0 failed.\nChanged nothing:\n"
         "  idle was already paused for Maint\n  app was already paused for Maint\n"
         "  base was already paused for Maint\n" +
             idleHolds},
        {{"pause-all", "--dry-run", "--detailed-exitcode", "Maint"},
         0,
         "pause-all would take 3 steps on 3 services (none would change anything); the plan "
         "assumes that every step succeeds:\n"
         "   1. pause idle for reason Maint  (changes nothing: idle was already paused for "
         "Maint)\n"
         "   2. pause app for reason Maint  (changes nothing: app was already paused for Maint)\n"
         "   3. pause base for reason Maint  (changes nothing: base was already paused for "
         "Maint)\n"},
        {{"resume-all", "Maint"},
         0,
         "resume-all took 3 steps on 3 services, all succeeded\n"
         "Services: 3 changed, 0 unchanged, 0 failed.\n"},
        {{"resume-all", "Maint"},
         0,
         "resume-all: no service holds the pause reason 'Maint'; nothing to do.\n"},
        {{"restart", "IP_SENS"}, 0, "restart took 6 steps on 2 services, all succeeded\n"},
    };
    for (const Platform &platform : kPlatforms) {
        Fresh();
        for (const Run &run : runs) {
            SCOPED_TRACE(std::string(platform.name) + ": " + run.arguments.front() + " " +
                         run.arguments.back());
            const ToolResult result = RunOn(platform, run.arguments);
            EXPECT_EQ(result.status, run.status);
            EXPECT_EQ(result.out, run.out);
            EXPECT_EQ(result.err, "");
        }
    }
    for (const Platform &platform : kPlatforms) {
        SCOPED_TRACE(platform.name);
        Fresh();
        for (const bool again : {false, true}) {
            const nlohmann::json json = nlohmann::json::parse(
                RunOn(platform, {"--json", "pause", "IP_SENS", "Maint"}).out)["result"];
            EXPECT_EQ(json["changed"], !again);
            EXPECT_EQ(json["service_counts"], nlohmann::json({{"changed", again ? 0 : 2},
                                                              {"unchanged", again ? 2 : 0},
                                                              {"failed", 0}}));
            for (const nlohmann::json &step : json["steps"]) {
                EXPECT_EQ(step["changed"], !again) << step["step"];
            }
        }
    }
}

// forbid checks a share's name against the platform's share table where it
// has one to tell, and against the shares services hold where it has not: a
// name neither knows is refused before anything is done.
TEST_F(NoDescribeTest, ForbidChecksShareNamesAgainstWhatIsKnown) {
    const std::vector<std::pair<std::string, std::string>> services = {
        {"app", ServiceText("1", {}, "\n[share]\nPublic")}};
    struct Case {
        Platform platform;
        std::string name;
        int status;
        std::string out;
        std::string err;
    };
    const std::string unknown = "teskservice: forbid: the platform knows no share 'Publik' ";
    const std::string afterList =
        "; did you mean 'Public'? Nothing was done; --force runs the command anyway.\n";
    const std::string forbidden =
        "forbid took 1 step on 1 service, all succeeded\n"
        "Services: 1 changed, 0 unchanged, 0 failed.\n";
    const Case cases[] = {
        {kStandin, "Publik", 1, "",
         unknown +
             "(checked against the platform's share table and the shares that services "
             "hold: Archive, Backup, Homes, Media, Photos, Projects, Public, Web)" +
             afterList},
        {kNoQuery, "Publik", 1, "",
         unknown + "(checked against the shares that services hold: Public)" + afterList},
        {kSilentQuery, "Publik", 1, "",
         unknown + "(checked against the shares that services hold: Public)" + afterList},
        {kStandin, "Public", 0, forbidden, ""},
        {kNoQuery, "Public", 0, forbidden, ""},
        {kSilentQuery, "Public", 0, forbidden, ""},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(std::string(each.platform.name) + ": " + each.name);
        Fresh(services);
        const clitest::Snapshot before = clitest::TakeSnapshot(root_);
        const ToolResult result = RunOn(each.platform, {"forbid", "share", each.name});
        EXPECT_EQ(result.status, each.status);
        EXPECT_EQ(result.out, each.out);
        EXPECT_EQ(result.err, each.err);
        if (each.status != 0) {
            EXPECT_EQ(clitest::Changes(before, clitest::TakeSnapshot(root_)), Strings{});
        }
    }
}

// The questions read only the platform's calls of the contract: the same
// answers and exit statuses everywhere.
TEST_F(NoDescribeTest, QuestionsAnswerAlike) {
    struct Case {
        Strings arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"is-ip-sensitive", "app"}, 0, "yes\n"},
        {{"is-ip-sensitive", "idle"}, 1, "no\n"},
        {{"is-app", "idle"}, 0, "yes\n"},
        {{"is-package", "base"}, 1, "no\n"},
    };
    for (const Platform &platform : kPlatforms) {
        Fresh();
        for (const Case &each : cases) {
            SCOPED_TRACE(std::string(platform.name) + ": " + each.arguments.front() + " " +
                         each.arguments.back());
            const ToolResult result = RunOn(platform, each.arguments);
            EXPECT_EQ(result.status, each.status);
            EXPECT_EQ(result.out, each.out);
            EXPECT_EQ(result.err, "");
        }
    }
    const ToolResult unknown = RunOn(kNoQuery, {"is-ip-sensitive", "nosuch"});
    EXPECT_EQ(unknown.status, RunOn(kStandin, {"is-ip-sensitive", "nosuch"}).status);
    EXPECT_NE(unknown.err.find("nosuch"), std::string::npos) << unknown.err;
}

// Where the platform does not say that TLIBCExec returns the program's exit
// status, a package tool's nonzero result is not known to be a failure, so
// switch off does not call it one; where it says so, it is one.
TEST_F(NoDescribeTest, SwitchOffFailsOnThePackageToolOnlyWhereItsResultIsKnown) {
    if (!CoverFixedFolders()) {
        GTEST_SKIP() << skipReason_;
    }
    const std::string tool = "/usr/tesk/bin/teskpkg";
    for (const Platform &platform : kPlatforms) {
        SCOPED_TRACE(platform.name);
        Fresh();
        WriteFile(tool, "#!/bin/sh\nexit 3\n");
        clitest::fs::permissions(tool, clitest::fs::perms::owner_all);
        const ToolResult result = RunOn(platform, {"--json", "switch", "off"});
        const nlohmann::json json = nlohmann::json::parse(result.out);
        const bool told = platform.query == DescribeQuery::kStandin;
        EXPECT_EQ(result.status, told ? 3 : 0) << result.err;
        const nlohmann::json &failed = json["result"]["failed"];
        ASSERT_EQ(failed.size(), told ? 1U : 0U);
        if (told) {
            EXPECT_EQ(failed[0]["step"], "run " + tool + " onoffall stop");
        }
        Strings packageToolResults;
        for (const nlohmann::json &step : json["result"]["steps"]) {
            if (step["arguments"][0] == tool) {
                packageToolResults.push_back(step["step"].get<std::string>() + " -> " +
                                             step["result"].dump());
            }
        }
        EXPECT_EQ(packageToolResults, Strings{"run " + tool + " onoffall stop -> 3"});
    }
}

}  // namespace
