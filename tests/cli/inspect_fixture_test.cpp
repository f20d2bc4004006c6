// show, deps, check and graph compared whole on one small registry that
// holds a missing dependency, a hook that cannot run, a paused service
// without reasons next to a stopped one, and a loop; and names that need
// escaping or that begin like another name or folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using clitest::ServiceText;
using Strings = std::vector<std::string>;

// Seven services on top of the demo root, wired so that one registry serves three commands' whole
// outputs: top reaches base through middle and also names a service that does not exist, ring1 and
// ring2 need each other, and held and idle differ only in what their state means to check. The
// tests compare complete texts, so a service, dependency or hook added here changes the expected
// count of services, base's "needed by" row and the graph in several tests at once.
class InspectFixtureTest : public clitest::DemoRootTest {
protected:
    void SetUp() override {
        DemoRootTest::SetUp();
        // The two scripts have the same text and differ only in their permissions, so whatever
        // tells them apart in the output comes from the file mode.
        clitest::WriteFile(root_ / "hooks/ok.sh", "#!/bin/sh\nexit 0\n");
        clitest::fs::permissions(root_ / "hooks/ok.sh", clitest::fs::perms::owner_all);
        clitest::WriteFile(root_ / "hooks/plain.sh", "#!/bin/sh\nexit 0\n");
        // fs::permissions replaces the whole mode by default, so no execute bit is left for
        // anyone. The file still exists, which makes the expected wording "is not executable" and
        // not "is missing".
        clitest::fs::permissions(root_ / "hooks/plain.sh", clitest::fs::perms::owner_read);
        // The status numbers choose the state: 1 is running, 8 paused and 2 stopped. held is
        // paused and its text has no [pause_reason] section, which is the finding check must
        // report; idle has no reasons either but is stopped, so it must stay out of the findings.
        UseServices({
            {"top", ServiceText("1", {"middle", "ghost"})},
            {"middle", ServiceText("1", {"base"})},
            {"base",
             ServiceText("1", {}, "\n[hooks]\nrestart = hooks/ok.sh\nreload = hooks/plain.sh")},
            {"held", ServiceText("8", {"base"})},
            {"idle", ServiceText("2", {})},
            {"ring1", ServiceText("1", {"ring2"})},
            {"ring2", ServiceText("1", {"ring1", "base"})},
        });
    }

    // The registry names its hooks relative to the root, while show and check print them with the
    // whole path; this builds the printed form for the expected texts.
    std::string Hook(const std::string &name) const { return root_.string() + "/hooks/" + name; }
};

// A missing dependency is a branch like the others: the one above it is
// not the last.
TEST_F(InspectFixtureTest, DepsDrawsAMissingDependencyAsTheLastBranch) {
    // The bar in front of base is there because ghost still follows middle on the outer level.
    // Were the missing name left out of the branch count, middle would be drawn with the closing
    // corner and base without the bar.
    EXPECT_EQ(Run({"deps", "top"}).out,
              "top\n"
              "|-- middle\n"
              "|   `-- base\n"
              "`-- ghost  (not in the registry)\n");
}

TEST_F(InspectFixtureTest, ShowListsEachHookOnceWithTheStateOfItsProgram) {
    // "needed by" holds direct dependents only: top reaches base through middle and is absent, and
    // so is ring1, which reaches it through ring2. The second hook goes on a row of its own,
    // indented by 17 columns to line up under the first.
    EXPECT_EQ(Run({"show", "base"}).out,
              "base\n"
              "  supported:     yes\n"
              "  status:        running (1)\n"
              "  run key:       enabled (1)\n"
              "  pause reasons: -\n"
              "  depends on:    -\n"
              "  needed by:     held, middle, ring2\n"
              "  shares:        -\n"
              "  volumes:       -\n"
              "  init jobs:     -\n"
              "  hooks:         restart: " +
                  Hook("ok.sh") +
                  " (runnable)\n"
                  "                 reload: " +
                  Hook("plain.sh") +
                  " (not executable)\n"
                  "  flags set:     is_application, user_controllable\n");
}

// A stopped service without reasons is no finding; a paused one is.
TEST_F(InspectFixtureTest, CheckNamesEveryFindingWithAllItsServices) {
    // Findings alone make the exit status 1. Loops come first and the rest follow by service name,
    // here base, held, top, although top stands first in the registry given to SetUp.
    const clitest::ToolResult plain = Run({"check"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.out,
              "loop: dependency loop: ring1 -> ring2 -> ring1; the start order of these services "
              "is not defined\n"
              "hook-not-runnable: base: the reload hook '" +
                  Hook("plain.sh") +
                  "' is not executable\n"
                  "paused-no-reason: held: is paused but holds no pause reason, so no resume by "
                  "reason will take it back\n"
                  "missing-dependency: top: depends on 'ghost', which the registry does not "
                  "hold\n");
    // The same four findings as data. "services" counts the registry (7) at the outer level but
    // lists the names concerned inside a finding; the missing dependency lists ghost too, though
    // no such service exists. The "status" field repeats the exit status of the plain run.
    EXPECT_EQ(
        Run({"--json", "check"}).out,
        R"({"format_version": 1, "ok": false, "command": "check", "status": 1, )"
        R"("result": {"code": null, "changed": false, "services": 7, "findings": [{"code": "loop", "message": "dependency loop: )"
        R"(ring1 -> ring2 -> ring1; the start order of these services is not defined", )"
        R"("services": ["ring1", "ring2"]}, {"code": "hook-not-runnable", "message": )"
        R"("base: the reload hook ')" +
            Hook("plain.sh") +
            R"(' is not executable", "services": ["base"]}, {"code": )"
            R"("paused-no-reason", "message": "held: is paused but holds no pause )"
            R"(reason, so no resume by reason will take it back", "services": ["held"]}, )"
            R"({"code": "missing-dependency", "message": "top: depends on 'ghost', which )"
            R"(the registry does not hold", "services": ["top", "ghost"]}]}, )"
            R"("warnings": [], "error": {"kind": "findings", "message": "check found 4 )"
            R"(things to look at in the registry; each finding names the services )"
            R"(concerned.", "code": null, "location": null}})"
            "\n");
}

TEST_F(InspectFixtureTest, GraphMarksOnlyTheEdgesInsideTheLoop) {
    // Nodes are sorted by name, and edges by the name they start from, then in the order the
    // service lists its dependencies: ring2 names ring1 before base, so that edge comes first.
    // ring2 -> base starts inside the loop but leaves it and stays unmarked. ghost gets neither a
    // node nor an edge.
    EXPECT_EQ(Run({"graph"}).out,
              "digraph services {\n"
              "  rankdir=LR;\n"
              "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n"
              "  \"base\" [label=\"base\", fillcolor=palegreen];\n"
              "  \"held\" [label=\"held\", fillcolor=gold];\n"
              "  \"idle\" [label=\"idle\", fillcolor=lightgrey];\n"
              "  \"middle\" [label=\"middle\", fillcolor=palegreen];\n"
              "  \"ring1\" [label=\"ring1\", fillcolor=palegreen];\n"
              "  \"ring2\" [label=\"ring2\", fillcolor=palegreen];\n"
              "  \"top\" [label=\"top\", fillcolor=palegreen];\n"
              "  \"held\" -> \"base\";\n"
              "  \"middle\" -> \"base\";\n"
              "  \"ring1\" -> \"ring2\" [color=red, penwidth=2, label=\"loop\"];\n"
              "  \"ring2\" -> \"ring1\" [color=red, penwidth=2, label=\"loop\"];\n"
              "  \"ring2\" -> \"base\";\n"
              "  \"top\" -> \"middle\";\n"
              "}\n");
    // The cut follows dependencies downwards only. ring2 and held also need base, but top does not
    // reach them, so neither they nor their edges appear.
    EXPECT_EQ(Run({"graph", "--from", "top"}).out,
              "digraph services {\n"
              "  rankdir=LR;\n"
              "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n"
              "  \"base\" [label=\"base\", fillcolor=palegreen];\n"
              "  \"middle\" [label=\"middle\", fillcolor=palegreen];\n"
              "  \"top\" [label=\"top\", fillcolor=palegreen];\n"
              "  \"middle\" -> \"base\";\n"
              "  \"top\" -> \"middle\";\n"
              "}\n");
}

using InspectDemoTest = clitest::DemoRootTest;

TEST_F(InspectDemoTest, GraphCountsTheDemosTwoLoopEdges) {
    // These totals belong to the demo registry as a whole, so a service or dependency added to the
    // demo changes them. The two loop edges are the two directions between mailrelay and
    // virusscan.
    const std::string json = Run({"--json", "graph"}).out;
    EXPECT_NE(json.find(R"("nodes": 30, "edges": 45, "loop_edges": 2, )"), std::string::npos)
        << json.substr(0, 200);
}

// The DOT document travels in a JSON string: its line breaks (and any
// other control character) are escaped, never written raw.
TEST_F(InspectDemoTest, JsonEscapesEveryControlCharacter) {
    const std::string json = Run({"--json", "graph", "--from", "system"}).out;
    ASSERT_FALSE(json.empty());
    // The set holds the control characters from 0x01 to 0x1f and 0x7f, except 0x0a: the output
    // ends in one real line break, which would make this search fail. The next check covers that
    // character.
    EXPECT_EQ(json.find_first_of(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0d"
                                             "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
                                             "\x1a\x1b\x1c\x1d\x1e\x1f\x7f")),
              std::string::npos);
    // The first line break being the last character proves that there is exactly one, so none of
    // the document's own breaks got through raw.
    EXPECT_EQ(json.find('\n'), json.size() - 1) << "one line";
    EXPECT_NE(json.find(R"("document": "digraph services {\u000A  rankdir=LR;\u000A)"),
              std::string::npos)
        << json;

    // The hex escape ends at the x, which is no hex digit, so the argument is the three bytes M,
    // 0x01, x. Bytes are counted from 1, which puts the control character at byte 2.
    const clitest::ToolResult refused = Run({"--json", "pause-all", "M\x01x"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.out.find(R"("message": "REASON holds the control character )"
                               R"(0x01 (byte 2).)"),
              std::string::npos)
        << refused.out;
    // The message names the character by its number; echoing the argument as it came would put the
    // raw byte into the JSON.
    EXPECT_EQ(refused.out.find('\x01'), std::string::npos);
}

TEST_F(InspectDemoTest, GraphEscapesQuotesAndBackslashesInNamesAndLabels) {
    UseServices({{"base", ServiceText("1", {})},
                 {"we\"ird\\name", ServiceText("8", {"base"}, "\n[pause_reason]\nback\\slash")}});
    // In the DOT text itself the name reads we\"ird\\name, the same in the node, the label and the
    // edge. The break between name and reason is a real line break inside the quoted label, while
    // the backslash of the reason is doubled. The second outline (peripheries=2) goes with a held
    // reason; the paused service without one in the fixture above has none.
    EXPECT_EQ(Run({"graph"}).out,
              "digraph services {\n"
              "  rankdir=LR;\n"
              "  node [shape=box, style=filled, fontname=\"Helvetica\"];\n"
              "  \"base\" [label=\"base\", fillcolor=palegreen];\n"
              "  \"we\\\"ird\\\\name\" [label=\"we\\\"ird\\\\name\n"
              "paused for back\\\\slash\", fillcolor=gold, peripheries=2];\n"
              "  \"we\\\"ird\\\\name\" -> \"base\";\n"
              "}\n");
}

// A hook in a folder whose name merely begins with the root's is not below
// the root and keeps its whole path.
TEST_F(InspectDemoTest, AHookBesideTheRootIsShownWithItsWholePath) {
    // For a root /tmp/r this is /tmp/r-extra/ok.sh: it starts with the root's text, but the next
    // character is a dash and not a slash. A plain prefix comparison would wrongly shorten it.
    const std::string beside = root_.string() + "-extra/ok.sh";
    UseServices({{"inside", ServiceText("1", {}, "\n[hooks]\nrestart = hooks/ok.sh")},
                 {"outside", ServiceText("1", {}, "\n[hooks]\nrestart = " + beside)}});
    // Both hooks there and runnable, so that the plan foresees no failure.
    clitest::WriteFile(root_ / "hooks/ok.sh", "#!/bin/sh\nexit 0\n");
    // The mode has to be set before the copy below, because copy_file carries the permissions
    // along and the second hook gets its execute bit that way.
    clitest::fs::permissions(root_ / "hooks/ok.sh", clitest::fs::perms::owner_all);
    std::filesystem::create_directories(root_.string() + "-extra");
    std::filesystem::copy_file(root_ / "hooks/ok.sh", beside);
    // The plan must be made while both scripts exist, so the folder is removed only afterwards.
    const std::string plan = Run({"--quiet", "restart", "APP", "--dry-run"}).out;
    // This folder lies next to the root, not in it, so the test removes it itself, and does so
    // before the comparison.
    std::filesystem::remove_all(root_.string() + "-extra");
    // The seven steps are two locks, two hooks, one restart of init jobs and two locks given back.
    // Each lock is taken right before its own service's hook, but both are held until the init
    // jobs are done.
    EXPECT_EQ(plan,
              "restart would take 7 steps on 2 services; the plan assumes that every step "
              "succeeds:\n"
              "   1. take the restart lock of inside\n"
              "   2. run hook hooks/ok.sh: restart\n"
              "   3. take the restart lock of outside\n"
              "   4. run hook " +
                  beside +
                  ": restart\n"
                  "   5. restart the init jobs (empty)\n"
                  "   6. give back the restart lock of inside\n"
                  "   7. give back the restart lock of outside\n");
}

// A name that begins another is matched whole everywhere the tool looks
// one up.
TEST_F(InspectDemoTest, ANameThatBeginsAnotherIsMatchedWhole) {
    // The two services differ in status as well as in name, so a lookup that took the longer name
    // for the shorter would show paused (8) where running (1) is expected.
    UseServices({{"photo", ServiceText("1", {})},
                 {"photoalbum", ServiceText("8", {"photo"}, "\n[pause_reason]\nM")}});
    const Strings shown = clitest::Lines(Run({"show", "photo"}).out);
    // The rows below are read by index up to 2, so a shorter output must end the test here.
    ASSERT_GT(shown.size(), 2U);
    EXPECT_EQ(shown[0], "photo");
    EXPECT_EQ(shown[2], "  status:        running (1)");
    // One dependency seen from both ends: the reverse walk compares photo with the names in other
    // files, the forward walk looks photo up in the registry.
    EXPECT_EQ(Run({"deps", "photo", "--reverse"}).out, "photo\n`-- photoalbum\n");
    EXPECT_EQ(Run({"deps", "photoalbum"}).out, "photoalbum\n`-- photo\n");
}

// "needed by" holds every service whose dependencies name the one shown,
// whole and as often as they name it, whether one service is shown or
// several; a file that cannot be read needs nothing and hides no other.
TEST_F(InspectDemoTest, ShowNamesEveryServiceThatNeedsTheOneShown) {
    // Near misses of base surround the real ones: basement is longer, Base differs in case, and
    // prefixed needs only basement. broken has an entry before any section, so its file cannot be
    // read.
    UseServices({{"base", ServiceText("1", {})},
                 {"basement", ServiceText("1", {})},
                 {"broken", "entry before any section\n"},
                 {"cased", ServiceText("1", {"Base"})},
                 {"prefixed", ServiceText("1", {"basement"})},
                 {"self", ServiceText("1", {"self", "base"})},
                 {"twice", ServiceText("1", {"base", "base"})}});
    // neededBy holds one entry for each service shown, in the order of the arguments.
    struct Case {
        Strings shown;
        Strings neededBy;
    };
    // twice names base two times and is therefore listed two times. self counts as needing itself.
    // The last case gives basement before base, so it would fail if the services were shown in
    // name order.
    const Case cases[] = {
        {{"base"}, {"self, twice, twice"}},
        {{"self"}, {"self"}},
        {{"broken"}, {"-"}},
        {{"basement", "base", "self"}, {"prefixed", "self, twice, twice", "self"}},
    };
    for (const Case &c : cases) {
        Strings arguments = {"--quiet", "show"};
        arguments.insert(arguments.end(), c.shown.begin(), c.shown.end());
        Strings neededBy;
        for (const std::string &line : clitest::Lines(Run(arguments).out)) {
            if (line.starts_with("  needed by:     ")) {
                // The label and its padding take 17 characters; what follows is the list of names,
                // or a dash when there are none.
                neededBy.push_back(line.substr(17));
            }
        }
        // The exit status is left unchecked because the case with the unreadable file makes show
        // fail although it prints its rows.
        EXPECT_EQ(neededBy, c.neededBy) << c.shown.front() << " of " << c.shown.size();
    }
}

}  // namespace
