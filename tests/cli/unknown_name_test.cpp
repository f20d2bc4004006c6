// Names and roots that do not exist, through every command of the table:
// refused with a sentence before anything is done, exit 1, the root as it
// was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "tool_run.h"

namespace {

using clitest::Changes;
using clitest::TakeSnapshot;
using Strings = std::vector<std::string>;

// A command line of `command` with a good value for every required argument
// and `service` where a service is asked for; empty when it asks for none
// and `onlyWithService`.
Strings CommandLine(const teskcli::Command &command, const std::string &service,
                    bool onlyWithService) {
    Strings line;
    std::istringstream words(command.path);
    // A path of several words becomes that many separate arguments, as a shell would pass them; a
    // path of two words starts the line with two entries.
    for (std::string word; words >> word;) {
        line.push_back(word);
    }
    bool asksForService = false;
    for (const teskcli::Argument &argument : command.arguments) {
        using teskcli::ArgumentKind;
        // This comes before the check for required arguments, so an optional service is filled in
        // too. Without that, a command taking its service as an option would count as asking for
        // none and be skipped by the first test.
        if (argument.kind == ArgumentKind::Service) {
            // A name with a leading dash is an option, so it has to precede its value; a
            // positional service is pushed as the value alone.
            if (argument.name[0] == '-') {
                line.push_back(argument.name);
            }
            line.push_back(service);
            asksForService = true;
            continue;
        }
        if (!argument.required) {
            continue;
        }
        switch (argument.kind) {
        case ArgumentKind::MapName:
            // Stays correctly spelled even when the service is "netshar", which leaves the service
            // as the only wrong name on the line.
            line.push_back("netshare");
            break;
        case ArgumentKind::Types:
            line.push_back("APP");
            break;
        case ArgumentKind::Keyword:
            line.push_back(argument.words.front().word);  // "volume" for a category
            break;
        case ArgumentKind::Resource:
        case ArgumentKind::HeldResource:
        case ArgumentKind::NewResource:
        case ArgumentKind::Path:
            line.push_back("/mnt/VolumeA");
            break;
        // A new kind of argument lands here as well. If it does not accept this word, it needs a
        // case of its own, or the refusal may be about the value instead of the service or root.
        default:
            line.push_back("Maintenance");
            break;
        }
    }
    // The empty line is the caller's signal to skip the command.
    return onlyWithService && !asksForService ? Strings{} : line;
}

class UnknownNameTest : public clitest::DemoRootTest {};

TEST_F(UnknownNameTest, EveryCommandRefusesAServiceTheRegistryLacks) {
    // One snapshot serves the whole loop, so a change made by any of the commands fails the
    // comparison at the end, which does not say which command made it.
    const clitest::Snapshot before = TakeSnapshot(root_);
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        const Strings line = CommandLine(command, "netshar", true);
        if (line.empty()) {
            continue;
        }
        const clitest::ToolResult result = Run(line);
        EXPECT_EQ(result.status, 1) << command.path << ": " << result.err;
        EXPECT_NE(result.err.find("the registry has no service 'netshar'; did you mean "
                                  "'netshare'?"),
                  std::string::npos)
            << command.path << ": " << result.err;
        EXPECT_EQ(result.out, "") << command.path;
    }
    EXPECT_EQ(Changes(before, TakeSnapshot(root_)), Strings{});
}

TEST_F(UnknownNameTest, EveryCommandRefusesARootWithoutRegistry) {
    const clitest::Snapshot before = TakeSnapshot(root_);
    const std::string missing = (root_ / "nonexistent").string();
    for (const teskcli::Command &command : teskcli::CommandTable()) {
        // The service name is good and commands without a service are kept, so the missing root is
        // what each run has to report.
        Strings line = CommandLine(command, "netshare", false);
        line.insert(line.begin(), {"--root", missing});
        const clitest::ToolResult result = clitest::RunTool(line);
        EXPECT_EQ(result.status, teskcli::kExitUnreadable) << command.path;
        EXPECT_NE(result.err.find("the service registry cannot be read"), std::string::npos)
            << command.path << ": " << result.err;
        EXPECT_NE(result.err.find("the root folder '" + missing +
                                  "' does not exist; choose another "
                                  "with --root DIR or TESK_ROOT."),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "") << command.path;
    }
    EXPECT_EQ(Changes(before, TakeSnapshot(root_)), Strings{});
}

TEST_F(UnknownNameTest, VolumeMapsWarnAboutAnUnregisteredNameAndGoOn) {
    if (!CoverFixedFolders()) {
        // GTEST_SKIP returns from the test body, so the command runs only after CoverFixedFolders
        // succeeded.
        GTEST_SKIP() << skipReason_;
    }
    const clitest::ToolResult result = Run({"volume", "unregister", "package", "addon-removed"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("warning: the registry has no service 'addon-removed'"),
              std::string::npos)
        << result.err;
}

}  // namespace
