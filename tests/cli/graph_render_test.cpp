// graph --format svg|png through a stand-in for Graphviz's dot: the graph
// goes to dot on a pipe and comes back on another, no file is made, and every
// way dot can fail is named; dot is looked for in absolute PATH entries only.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = clitest::fs;
using Strings = std::vector<std::string>;

struct FakeDotCase {
    const char *label;
    std::string script;  // the body of the stand-in dot, a shell script
    int status;
    std::string said;  // in standard error when it fails
};

void PrintTo(const FakeDotCase &given, std::ostream *out) { *out << given.label; }

template <typename Case>
std::string Label(const testing::TestParamInfo<Case> &given) {
    return given.param.label;
}

class GraphRenderTest : public clitest::DemoRootTest {
protected:
    void SetUp() override {
        clitest::DemoRootTest::SetUp();
        scratch_ = root_.string() + "-tmp";
        fs::create_directories(scratch_);
    }
    void TearDown() override {
        fs::remove_all(scratch_);
        clitest::DemoRootTest::TearDown();
    }

    // A dot program made of `body` in the folder `folder` below the scratch
    // folder.
    fs::path FakeDot(const std::string &folder, const std::string &body) {
        const fs::path dot = scratch_ / folder / "dot";
        fs::create_directories(dot.parent_path());
        clitest::WriteFile(dot, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
        fs::permissions(dot, fs::perms::owner_all);
        return dot;
    }

    // The tool run in the scratch folder with PATH and TMPDIR as given.
    clitest::ToolResult RunWithPath(const std::string &path, const Strings &arguments) {
        Strings argv = {"env", "-C", scratch_.string()};
        Strings toolArguments = {"--root", root_.string()};
        toolArguments.insert(toolArguments.end(), arguments.begin(), arguments.end());
        for (std::string &word : clitest::ToolCommand(toolArguments)) {
            argv.push_back(std::move(word));
        }
        return clitest::RunProgram(argv, {"PATH=" + path, "TMPDIR=" + (scratch_ / "tmp").string()});
    }

    fs::path scratch_;
};

class FakeDotTest : public GraphRenderTest, public testing::WithParamInterface<FakeDotCase> {};

TEST_P(FakeDotTest, HandsTheGraphOnAPipeAndChecksEveryStep) {
    const std::string dot = Run({"graph"}).out;
    FakeDot("bin", GetParam().script);
    const clitest::ToolResult result =
        RunWithPath((scratch_ / "bin").string(), {"graph", "--format", "svg"});
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    if (GetParam().status == 0) {
        EXPECT_EQ(result.out, "args: -Tsvg\nstdin: pipe\n" + dot);
    } else {
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(GetParam().said), std::string::npos) << result.err;
    }
    EXPECT_EQ(clitest::Lines(clitest::RunProgram({"ls", "-A", scratch_.string()}).out),
              Strings{"bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Dots, FakeDotTest,
    testing::Values(
        FakeDotCase{"renders",
                    "echo \"args: $*\"; printf 'stdin: '; readlink /proc/self/fd/0 | cut -c1-4; "
                    "cat",
                    0, ""},
        FakeDotCase{"exits_with_a_failure", "cat >/dev/null; exit 3", 1,
                    "could not render the graph (dot exited with status 3)"},
        FakeDotCase{"prints_nothing", "cat >/dev/null", 1, "(dot printed nothing)"},
        FakeDotCase{"is_killed", "cat >/dev/null; kill -9 $$", 1, "(dot was ended by signal 9)"}),
    Label<FakeDotCase>);

// A graph larger than a pipe holds: written while dot's output is read, or
// the two would wait for each other for ever.
TEST_F(GraphRenderTest, AGraphLargerThanAPipeGoesThroughWhole) {
    std::vector<std::pair<std::string, std::string>> services;
    for (int i = 0; i < 1500; ++i) {
        services.emplace_back("service-with-a-rather-long-name-" + std::to_string(i),
                              clitest::ServiceText("1", {}));
    }
    UseServices(services);
    const std::string dot = Run({"graph"}).out;
    ASSERT_GT(dot.size(), 65536U);
    FakeDot("bin", "cat");
    EXPECT_EQ(RunWithPath((scratch_ / "bin").string(), {"graph", "--format", "png"}).out, dot);

    FakeDot("bin", "echo early");
    const clitest::ToolResult early =
        RunWithPath((scratch_ / "bin").string(), {"graph", "--format", "png"});
    EXPECT_EQ(early.status, 1) << early.err;
    EXPECT_NE(early.err.find("(dot ended before it had read the whole graph)"), std::string::npos)
        << early.err;
}

struct LargeGraphCase {
    const char *label;
    Strings arguments;  // after "graph"
    std::string err;    // standard error whole, with dot's time as "T"
};

void PrintTo(const LargeGraphCase &given, std::ostream *out) { *out << given.label; }

class LargeGraphTest : public GraphRenderTest, public testing::WithParamInterface<LargeGraphCase> {
protected:
    // One service more than the graph draws without a word: 1000 packages
    // and one application, so that --type PACKAGE draws exactly as many.
    void SetUp() override {
        GraphRenderTest::SetUp();
        std::vector<std::pair<std::string, std::string>> services;
        for (int i = 0; i < 1000; ++i) {
            services.emplace_back(
                "p" + std::to_string(i),
                clitest::ServiceText("1", {}, "\n[attributes]\nis_package = yes\n"));
        }
        services.emplace_back("app", clitest::ServiceText("1", {"p0"}));
        UseServices(services);
    }
};

// dot says when it starts, so that the warning is seen to come before it,
// and takes half a second, so that its time is seen to be measured.
constexpr const char *kSlowDot =
    "echo 'dot: started' >&2; cat >/dev/null; sleep 0.5; echo '<svg/>'";

constexpr const char *kSlowGraphWarning =
    "teskservice: warning: the graph holds 1001 services, more than 1000, and dot may take "
    "minutes to render it as svg; narrow it with --type TYPES or --from SERVICE, or use "
    "--format dot.\n";

TEST_P(LargeGraphTest, IsAnnouncedBeforeDotStartsAndTimedAfter) {
    FakeDot("bin", kSlowDot);
    Strings arguments = {"graph"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const clitest::ToolResult result = RunWithPath((scratch_ / "bin").string(), arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    std::smatch took;
    const std::regex timed("dot took ([0-9]+\\.[0-9]) s");
    std::string err = result.err;
    if (std::regex_search(err, took, timed)) {
        EXPECT_GE(std::stod(took[1]), 0.5) << err;
        err = std::regex_replace(err, timed, "dot took T s");
    }
    EXPECT_EQ(err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LargeGraphTest,
    testing::Values(
        LargeGraphCase{"just_above",
                       {"--format", "svg"},
                       std::string(kSlowGraphWarning) +
                           "dot: started\nteskservice: dot took T s to render the graph.\n"},
        LargeGraphCase{
            "narrowed_to_the_limit", {"--format", "svg", "--type", "PACKAGE"}, "dot: started\n"},
        LargeGraphCase{"not_rendered", {"--format", "dot"}, ""}),
    Label<LargeGraphCase>);

// JSON gives dot's time for every rendered graph; the words on standard
// error stay those of a person's run.
TEST_F(LargeGraphTest, JsonHoldsDotsTime) {
    FakeDot("bin", kSlowDot);
    const clitest::ToolResult svg =
        RunWithPath((scratch_ / "bin").string(), {"--json", "graph", "--format", "svg"});
    EXPECT_EQ(svg.status, 0) << svg.err;
    std::smatch milliseconds;
    ASSERT_TRUE(std::regex_search(svg.out, milliseconds, std::regex(R"("dot_ms": ([0-9]+), )")))
        << svg.out.substr(0, 300);
    EXPECT_GE(std::stoi(milliseconds[1]), 500);
    EXPECT_EQ(svg.err.substr(0, svg.err.find('\n') + 1), kSlowGraphWarning);
    EXPECT_NE(Run({"--json", "graph"}).out.find(R"("dot_ms": null, )"), std::string::npos);
}

struct SearchCase {
    const char *label;
    std::string path;  // PATH; "ABS" stands for the absolute folder holding dot
    bool found;
};

void PrintTo(const SearchCase &given, std::ostream *out) { *out << given.label; }

class DotSearchTest : public GraphRenderTest, public testing::WithParamInterface<SearchCase> {};

// The tool runs in the folder that holds a dot program: the working folder
// is found through an empty or a relative entry, and may be anyone's.
TEST_P(DotSearchTest, LooksInAbsoluteFoldersOnly) {
    FakeDot("bin", "cat >/dev/null; echo absolute");
    FakeDot(".", "cat >/dev/null; echo working folder");
    std::string path = GetParam().path;
    if (const std::size_t at = path.find("ABS"); at != std::string::npos) {
        path.replace(at, 3, (scratch_ / "bin").string());
    }
    const clitest::ToolResult result = RunWithPath(path, {"graph", "--format", "svg"});
    if (GetParam().found) {
        EXPECT_EQ(result.out, "absolute\n") << result.err;
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Graphviz's 'dot' program is not installed"), std::string::npos)
            << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DotSearchTest,
    testing::Values(SearchCase{"absolute", "ABS", true},
                    SearchCase{"empty_entry_first", ":ABS", true},
                    SearchCase{"empty_entry_alone", ":", false},
                    SearchCase{"dot_entry", ".", false}, SearchCase{"relative_entry", "bin", false},
                    SearchCase{"trailing_empty_entry", "/nonexistent:", false}),
    Label<SearchCase>);

}  // namespace
