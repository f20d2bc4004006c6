// The bash completion script, run by bash as the shell would: the words it
// offers come from the tool's command table and the root's registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using Strings = std::vector<std::string>;

struct CompletionCase {
    const char *label;
    Strings typed;  // the words after the program name; the last is being completed
    Strings offered;
};

class CompletionTest : public clitest::DemoRootTest,
                       public testing::WithParamInterface<CompletionCase> {
protected:
    // The program the script calls back: the tool, or in a cross build a
    // script that runs it under the emulator.
    std::string ToolCommand() {
        const Strings emulator = clitest::EmulatorWords();
        if (emulator.empty()) {
            return TESK_CLI_TOOL;
        }
        const clitest::fs::path wrapper = root_ / "teskservice";
        std::string script = "#!/bin/sh\nexec";
        for (const std::string &word : emulator) {
            script += " '" + word + "'";
        }
        clitest::WriteFile(wrapper, script + " '" TESK_CLI_TOOL "' \"$@\"\n");
        clitest::fs::permissions(wrapper, clitest::fs::perms::owner_all);
        return wrapper.string();
    }

    // What the completion function leaves in COMPREPLY, one word per line.
    Strings Offered(Strings typed) {
        for (std::string &word : typed) {
            if (word == "ROOT") {
                word = root_.string();
            }
        }
        std::string words = "'" + ToolCommand() + "'";
        for (const std::string &word : typed) {
            words += " '" + word + "'";
        }
        const std::string script = "source '" TESK_COMPLETION_SCRIPT "'; COMP_WORDS=(" + words +
                                   "); COMP_CWORD=" + std::to_string(typed.size()) +
                                   "; _teskservice; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
        const clitest::ToolResult result = clitest::RunProgram({"bash", "-c", script});
        EXPECT_EQ(result.status, 0) << result.err;
        Strings lines = clitest::Lines(result.out);
        if (lines == Strings{""}) {
            lines.clear();
        }
        return lines;
    }
};

void PrintTo(const CompletionCase &given, std::ostream *out) { *out << given.label; }

std::string PrintCase(const testing::TestParamInfo<CompletionCase> &info) {
    return info.param.label;
}

TEST_P(CompletionTest, OffersTheWordsThatMayFollow) {
    EXPECT_EQ(Offered(GetParam().typed), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTest,
    testing::Values(
        CompletionCase{"command", {"sh"}, {"show"}},
        CompletionCase{"commands_of_a_prefix",
                       {"re"},
                       {"reload", "remove", "rename", "restart", "resume", "resume-all"}},
        CompletionCase{"global_option", {"--ro"}, {"--root"}},
        CompletionCase{"group", {"volume", ""}, {"register", "unregister"}},
        CompletionCase{"service_of_the_root", {"--root", "ROOT", "show", "nets"}, {"netshare"}},
        CompletionCase{
            "second_service", {"--root", "ROOT", "sort", "netshare", "mail"}, {"mailrelay"}},
        CompletionCase{"type", {"list", "IP"}, {"IP_SENS"}},
        CompletionCase{"map_name",
                       {"--root", "ROOT", "volume", "register", "package", "net"},
                       {"netconfig", "netdiscovery", "netshare"}},
        CompletionCase{
            "name_that_begins_another", {"--root", "ROOT", "show", "photo"}, {"photoalbum"}},
        CompletionCase{
            "keyword_and_options", {"addons", ""}, {"--action", "--help", "start", "stop"}},
        CompletionCase{"option_value", {"graph", "--format", ""}, {"dot", "png", "svg"}},
        CompletionCase{"command_option", {"pause-all", "Maintenance", "--s"}, {"--setting"}},
        CompletionCase{
            "nothing_after_the_last_argument", {"--root", "ROOT", "is-app", "netshare", "x"}, {}}),
    PrintCase);

}  // namespace
