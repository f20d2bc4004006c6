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

// Runs the completion function as bash does for a command line.
class CompletionRun : public clitest::DemoRootTest {
protected:
    // The program the script calls back: the tool, or in a cross build a
    // script that runs it under the emulator.
    std::string ToolCommand() {
        if (clitest::EmulatorWords().empty()) {
            return TESK_CLI_TOOL;
        }
        const clitest::fs::path wrapper = root_ / "teskservice";
        std::string script = "#!/bin/sh\nexec";
        for (const std::string &word : clitest::ToolCommand({})) {
            script += " '" + word + "'";
        }
        clitest::WriteFile(wrapper, script + " \"$@\"\n");
        clitest::fs::permissions(wrapper, clitest::fs::perms::owner_all);
        return wrapper.string();
    }

    // What bash prints with `then` after the completion function ran in the
    // root on `typed` (the words after the program name, the last one being
    // completed; handed over as arguments, so any bytes arrive as they are).
    // "ROOT" in a word or in `environment` stands for the root.
    std::string Completed(Strings typed, const std::string &then, Strings environment = {}) {
        for (Strings *words : {&typed, &environment}) {
            for (std::string &word : *words) {
                if (const std::size_t at = word.rfind("ROOT"); at != std::string::npos) {
                    word.replace(at, 4, root_.string());
                }
            }
        }
        const std::string script = "source '" TESK_COMPLETION_SCRIPT
                                   "'; cd \"$0\" || exit 9; "
                                   "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _teskservice; " +
                                   then;
        Strings argv = {"bash", "-c", script, root_.string(), ToolCommand()};
        argv.insert(argv.end(), typed.begin(), typed.end());
        const clitest::ToolResult result = clitest::RunProgram(argv, environment);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    // What the completion function leaves in COMPREPLY, one word per line.
    Strings Offered(const Strings &typed) {
        Strings lines =
            clitest::Lines(Completed(typed, "printf '%s\\n' \"${COMPREPLY[@]}\" | sort"));
        if (lines == Strings{""}) {
            lines.clear();
        }
        return lines;
    }
};

class CompletionTest : public CompletionRun, public testing::WithParamInterface<CompletionCase> {};

void PrintTo(const CompletionCase &given, std::ostream *out) { *out << given.label; }

template <typename Case>
std::string PrintCase(const testing::TestParamInfo<Case> &info) {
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
        CompletionCase{"keyword_without_options", {"addons", ""}, {"start", "stop"}},
        CompletionCase{"options_once_a_dash_is_typed",
                       {"addons", "-"},
                       {"--action", "--dry-run", "--force", "--help"}},
        CompletionCase{"option_once_the_one_it_needs_is_typed",
                       {"pause-all", "Maintenance", "--dry-run", "--d"},
                       {"--detailed-exitcode", "--dry-run"}},
        CompletionCase{"nothing_after_a_complete_argument", {"deps", "netshare", ""}, {}},
        CompletionCase{"option_value", {"graph", "--format", ""}, {"dot", "png", "svg"}},
        CompletionCase{"command_option", {"pause-all", "Maintenance", "--s"}, {"--setting"}},
        CompletionCase{
            "nothing_after_the_last_argument", {"--root", "ROOT", "is-app", "netshare", "x"}, {}}),
    PrintCase<CompletionCase>);

// Names that anyone who can add a service file chooses: completing them runs
// nothing, and each comes back as one word that the shell reads as the name.
struct HostileNameCase {
    const char *label;
    std::string name;
    std::string typed;  // the word being completed, as typed (a quote opened)
};

void PrintTo(const HostileNameCase &given, std::ostream *out) { *out << given.name; }

class HostileNameTest : public CompletionRun, public testing::WithParamInterface<HostileNameCase> {
protected:
    void SetUp() override {
        CompletionRun::SetUp();
        clitest::WriteFile(root_ / "services" / GetParam().name, "[service]\nstatus = 1\n");
    }
};

// The words the shell reads from the completed command line, NUL-ended:
// readline puts the candidate after the quote the typed word opened and
// closes that quote.
constexpr const char *kReadBack =
    "opened=${COMP_WORDS[COMP_CWORD]:0:1}; [[ $opened == [\\'\\\"] ]] || opened=''; "
    "for word in \"${COMPREPLY[@]}\"; do eval \"read_back=($opened$word$opened)\"; "
    "printf '%s\\0' \"${read_back[@]}\"; done";

TEST_P(HostileNameTest, ComesBackWholeAndRunsNothing) {
    const std::string readBack = Completed({"--root", "ROOT", "show", GetParam().typed}, kReadBack);
    EXPECT_EQ(readBack, GetParam().name + '\0');
    EXPECT_FALSE(clitest::fs::exists(root_ / "PWNED"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(HostileNameCase{"command_substitution", "$(touch PWNED)", "$"},
                    HostileNameCase{"command_substitution_quoted", "$(touch PWNED)x", "'$(to"},
                    HostileNameCase{"backquotes", "`touch PWNED`", "\\`"},
                    HostileNameCase{"backquotes_double_quoted", "`touch PWNED`", "\"\\`tou"},
                    HostileNameCase{"blanks", "with  two blanks", "with"},
                    HostileNameCase{"blanks_typed_escaped", "with  two blanks", "with\\ "},
                    HostileNameCase{"blanks_single_quoted", "with  two blanks", "'with  t"},
                    HostileNameCase{"operators", "a;b&c|d>e<f", "a;"},
                    HostileNameCase{"quotes", "it's \"here\"", "it\\'"},
                    HostileNameCase{"quotes_single_quoted", "it's \"here\"", "'it'\\''s"},
                    HostileNameCase{"quotes_double_quoted", "it's \"here\"", "\"it's \\\"h"},
                    HostileNameCase{"glob", "*?[a]", "*"},
                    HostileNameCase{"variable", "$HOME${PATH}", "\\$H"},
                    HostileNameCase{"tilde_and_bang", "~root!!", "~"},
                    HostileNameCase{"backslash", "back\\slash", "back\\\\"}),
    PrintCase<HostileNameCase>);

// Every kind of argument completed from a root whose names hold blanks and
// shell metacharacters: each comes back whole, as the shell reads it, and
// completing runs nothing.
struct KindCase {
    const char *label;
    Strings typed;  // "ROOT" is replaced by the root; the last word is being completed
    std::string name;
    Strings environment = {};
};

void PrintTo(const KindCase &given, std::ostream *out) { *out << given.label; }

class EveryKindTest : public CompletionRun, public testing::WithParamInterface<KindCase> {
protected:
    void SetUp() override {
        CompletionRun::SetUp();
        UseServices({{"svc; one",
                      "[service]\nstatus = 8\n\n[share]\nTeam $(touch PWNED) Files\n"
                      "\n[volume]\n/mnt/Vol `B`\n\n[pause_reason]\nBack up; now\n"}});
        clitest::WriteFile(root_ / "settings.conf", "[night shift & $HOME]\n");
    }
};

TEST_P(EveryKindTest, ComesBackWholeAndRunsNothing) {
    const std::string readBack = Completed(GetParam().typed, kReadBack, GetParam().environment);
    EXPECT_EQ(readBack, GetParam().name + '\0');
    EXPECT_FALSE(clitest::fs::exists(root_ / "PWNED"));
}

const std::string kShare = "Team $(touch PWNED) Files";

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryKindTest,
    testing::Values(
        KindCase{"service", {"--root", "ROOT", "show", "svc"}, "svc; one"},
        KindCase{"type", {"--root", "ROOT", "list", "FILE"}, "FILE_PROTOCOL"},
        KindCase{"reason_to_resume", {"--root", "ROOT", "resume-all", "Back"}, "Back up; now"},
        KindCase{"reason_to_pause", {"--root", "ROOT", "pause", "APP", "'Ba"}, "Back up; now"},
        KindCase{"share", {"--root", "ROOT", "permit", "share", "Team"}, kShare},
        KindCase{"share_to_rename", {"--root", "ROOT", "rename", "share", "\"Te"}, kShare},
        KindCase{"volume", {"--root", "ROOT", "forbid", "volume", "/mnt/Vol\\ "}, "/mnt/Vol `B`"},
        KindCase{"setting_group",
                 {"--root", "ROOT", "pause-all", "M", "--setting", "ni"},
                 "night shift & $HOME"},
        KindCase{"category", {"--root", "ROOT", "users", "sh"}, "share"},
        KindCase{"root_joined_by_equals", {"--root=ROOT", "show", "svc"}, "svc; one"},
        KindCase{"root_split_at_equals", {"--root", "=", "ROOT", "show", "svc"}, "svc; one"},
        KindCase{"root_from_the_environment", {"show", "svc"}, "svc; one", {"TESK_ROOT=ROOT"}}),
    PrintCase<KindCase>);

}  // namespace
