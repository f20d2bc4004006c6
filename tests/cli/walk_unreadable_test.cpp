// The services that a walk of the registry left out because the platform
// cannot read them, as the tool names them: exactly those the library could
// not read, whether their file was broken all along, went away after the
// tool listed the registry or broke between two of the walk's reads; not one
// that the library read fine and that was broken only after the walk, nor
// one that no listing holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using clitest::Lines;
using clitest::ServiceText;
using Strings = std::vector<std::string>;

// The ways the one faulty service of a registry is made.
enum class Fault {
    kOversized,          // over the platform's size limit
    kMalformed,          // a section header without its bracket
    kFolder,             // no regular file: a folder
    kRemovedBeforeWalk,  // removed after the tool's listing, before the library's walk
    kBrokenDuringWalk,   // read fine by the library at first, malformed before its next read
    kBrokenAfterWalk,    // read fine by the library, malformed after its walk
    kUnsupported,        // readable, but its only read in some walks proves nothing
};

struct Registry {
    const char *label;
    Fault fault;
    bool named;         // the finish names it as left out
    bool beforeTheRun;  // the fault is in place before the tool starts
};

constexpr Registry kRegistries[] = {
    {"a file over its size limit", Fault::kOversized, true, true},
    {"a malformed file", Fault::kMalformed, true, true},
    {"a folder in place of a file", Fault::kFolder, false, true},
    {"a file removed between the listing and the walk", Fault::kRemovedBeforeWalk, true, false},
    {"a file broken between two reads of the walk", Fault::kBrokenDuringWalk, true, false},
    {"a file broken after the library read it", Fault::kBrokenAfterWalk, false, false},
    {"a readable file of an unsupported service", Fault::kUnsupported, false, true},
};

struct Walk {
    Strings arguments;
    const char *path;
    int statusNamed;  // the exit status when a service is named
    const char *tool = TESK_CLI_TOOL;
};

// The build without the step layer observes the library's reads all the same.
const std::vector<Walk> &Walks() {
    static const std::vector<Walk> walks = {
        {{"list", "IP_SENS"}, "list", 4},
        {{"pause", "IP_SENS", "Maintenance"}, "pause", 3},
        {{"pause-all", "Maintenance"}, "pause-all", 3},
        {{"restart", "IP_SENS", "--dry-run"}, "restart", 0},
        {{"list", "IP_SENS"}, "list", 4, TESK_CLI_UNWATCHED_TOOL},
    };
    return walks;
}

// The faulty service's name: no type of the walks, so that only the finish
// can name it.
constexpr const char *kFaulty = "odd";

Strings Warnings(const std::string &err) {
    Strings warnings;
    for (const std::string &line : Lines(err)) {
        if (line.rfind("teskservice: warning: ", 0) == 0) {
            warnings.push_back(line);
        }
    }
    return warnings;
}

class WalkUnreadableTest : public clitest::DemoRootTest {
protected:
    // A registry of a running IP_SENS service, one that depends on it, and
    // the faulty one; the loader's entries that make the fault at its moment.
    Strings Plant(Fault fault) {
        const std::string sensitive = "[attributes]\nip_sensitive = yes\n";
        UseServices({{"web", ServiceText("1", {}, sensitive)},
                     {"db", ServiceText("1", {"web"})},
                     {kFaulty, ServiceText("1", {})}});
        const fs::path file = root_ / "services" / kFaulty;
        Strings loader = {"LD_PRELOAD=" TESK_WALK_FAULTS, clitest::PreloadAllowed()};
        switch (fault) {
        case Fault::kOversized:
            fs::resize_file(file, (std::uintmax_t{8} << 20) + 1);
            break;
        case Fault::kMalformed:
            clitest::WriteFile(file, "[service\nstatus = 1\n");
            break;
        case Fault::kFolder:
            fs::remove(file);
            fs::create_directory(file);
            break;
        case Fault::kRemovedBeforeWalk:
            loader.push_back("TESK_TEST_REMOVE_BEFORE_WALK=" + file.string());
            break;
        case Fault::kBrokenDuringWalk:
            loader.push_back("TESK_TEST_BREAK_DURING_WALK=" + file.string());
            break;
        case Fault::kBrokenAfterWalk:
            loader.push_back("TESK_TEST_BREAK_AFTER_WALK=" + file.string());
            break;
        case Fault::kUnsupported:
            clitest::WriteFile(file, ServiceText("1", {}, "supported = no\n"));
            break;
        }
        return loader;
    }

    clitest::ToolResult RunWith(const Strings &loader, const Walk &walk) {
        Strings arguments = walk.arguments;
        arguments.insert(arguments.begin(), {"--root", root_.string()});
        return clitest::RunTool(arguments, loader, walk.tool);
    }
};

TEST_F(WalkUnreadableTest, AWalkNamesExactlyTheServicesTheLibraryCouldNotRead) {
    for (const Registry &registry : kRegistries) {
        for (const Walk &walk : Walks()) {
            SCOPED_TRACE(std::string(registry.label) + ": " + walk.path + " by " + walk.tool);
            const Strings loader = Plant(registry.fault);
            const clitest::ToolResult result = RunWith(loader, walk);
            const Strings expected =
                registry.named ? Strings{std::string("teskservice: warning: the platform cannot "
                                                     "read the state of ") +
                                         kFaulty + ", so " + walk.path + " left it out"}
                               : Strings{};
            EXPECT_EQ(Warnings(result.err), expected) << result.err;
            EXPECT_EQ(result.status, registry.named ? walk.statusNamed : 0) << result.err;
            if (walk.path == std::string("list")) {
                EXPECT_EQ(result.out, "web\n");
            }
        }
    }
}

// resume-all first asks the services whether one holds the reason: the only
// holder's answer is the tool's read, not the library's, so when its file
// goes before the walk it is named.
TEST_F(WalkUnreadableTest, TheToolsOwnReadsBeforeTheWalkProveNothing) {
    UseServices({{"web", ServiceText("1", {})},
                 {kFaulty, ServiceText("8", {}, "\n[pause_reason]\nMaintenance\n")}});
    const fs::path file = root_ / "services" / kFaulty;
    const Strings loader = {"LD_PRELOAD=" TESK_WALK_FAULTS, clitest::PreloadAllowed(),
                            "TESK_TEST_REMOVE_BEFORE_WALK=" + file.string()};
    const clitest::ToolResult result =
        RunWith(loader, {{"resume-all", "Maintenance"}, "resume-all", 3});
    EXPECT_EQ(Warnings(result.err),
              Strings{std::string("teskservice: warning: the platform cannot read the state of ") +
                      kFaulty + ", so resume-all left it out"})
        << result.err;
    EXPECT_EQ(result.status, 3) << result.err;
}

// check reads every service itself, with no walk of the library: the same
// registries, the faults that are there before it starts as its findings.
TEST_F(WalkUnreadableTest, CheckFindsTheServicesThatCannotBeRead) {
    for (const Registry &registry : kRegistries) {
        if (!registry.beforeTheRun) {
            continue;
        }
        SCOPED_TRACE(registry.label);
        Plant(registry.fault);
        const clitest::ToolResult result = Run({"check"});
        EXPECT_EQ(Lines(result.out),
                  registry.named ? Strings{std::string("unreadable-service: ") + kFaulty +
                                           ": the platform cannot read its status; its file may "
                                           "be malformed"}
                                 : Strings{});
        EXPECT_EQ(result.status, registry.named ? 1 : 0) << result.err;
    }
}

}  // namespace
