// The script runner on the real POSIX glob of the real fixed folder. Each
// test runs in a private mount namespace with an empty tmpfs over the folder
// (or over the folder above it), so the machine's own folders are never
// touched; the double records the script runs instead of making them.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../support/private_mount.h"
#include "log_lines.h"
#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;

constexpr const char *kScriptFolder = "/usr/local/etc/rc.d";

std::string Script(const std::string &name, const std::string &word) {
    return "TLIBCExec(" + std::string(kScriptFolder) + "/" + name + ", " + word +
           ", (null), (null), (null))";
}

LogLine Err(const std::string &text) { return {LOG_ERR, "service_third_party.cpp:N " + text}; }

// An empty private folder at `path` for each test, or a skip that says why.
class PrivateFolderTest : public PlatformTest {
protected:
    explicit PrivateFolderTest(std::string path) : path_(std::move(path)) {}

    void SetUp() override {
        PlatformTest::SetUp();
        folder_ = std::make_unique<privatemount::PrivateFolder>(path_);
        if (!folder_->ok()) {
            GTEST_SKIP() << "a private tmpfs over " << path_
                         << " is needed and cannot be had here: " << folder_->error();
        }
    }
    void TearDown() override {
        folder_.reset();
        PlatformTest::TearDown();
    }

    static void WriteFile(const std::string &name) {
        std::ofstream(std::string(kScriptFolder) + "/" + name) << "#!/bin/sh\nexit 0\n";
    }
    static std::vector<LogLine> Log() { return testlog::WithoutLineNumbers(platform().LogLines()); }

private:
    std::string path_;
    std::unique_ptr<privatemount::PrivateFolder> folder_;
};

class ScriptFolderTest : public PrivateFolderTest {
protected:
    ScriptFolderTest() : PrivateFolderTest(kScriptFolder) {}
};

// With rc.d itself gone: an empty tmpfs over the folder that holds it.
class MissingScriptFolderTest : public PrivateFolderTest {
protected:
    MissingScriptFolderTest()
        : PrivateFolderTest(std::filesystem::path(kScriptFolder).parent_path().string()) {}
};

struct Direction {
    int bStart;
    std::string word;
};

void PrintTo(const Direction &param, std::ostream *os) { *os << param.word; }

class ScriptOrderTest : public ScriptFolderTest, public testing::WithParamInterface<Direction> {};

INSTANTIATE_TEST_SUITE_P(StartAndStop, ScriptOrderTest,
                         testing::Values(Direction{1, "start"}, Direction{0, "stop"}));

// Made out of order, so that the folder's own order cannot pass for glob's
// sorted one; names that sort alike in every locale.
TEST_P(ScriptOrderTest, RunsOnlyVisibleShScriptsInAscendingOrderAfterThePackageTool) {
    for (const char *name : {"30-third.sh", "10-first.sh", ".05-hidden.sh", "20-second.sh",
                             "15-notes.txt", "25-old.sh.orig", "35-sh", "README"}) {
        WriteFile(name);
    }
    const std::string word = GetParam().word;

    EXPECT_EQ(TESKServiceThirdPartyAll(GetParam().bStart), 0);

    EXPECT_THAT(
        platform().CallTexts({"TLIBCExec"}),
        ElementsAre("TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, " + word + ", (null), (null))",
                    Script("10-first.sh", word), Script("20-second.sh", word),
                    Script("30-third.sh", word)));
}

TEST_F(ScriptFolderTest, SecondScriptFailingIsLoggedAndTheThirdStillRuns) {
    for (const char *name : {"10-first.sh", "20-second.sh", "30-third.sh"}) {
        WriteFile(name);
    }
    const std::string second = std::string(kScriptFolder) + "/20-second.sh";
    platform().SetExecResult(second, -1);
    SzList *list = NewList({"photo"});

    EXPECT_EQ(TESKServiceThirdPartyAllByType(1, "backup", list), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBCExec"}),
                ElementsAre("TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, start, backup, photo)",
                            Script("10-first.sh", "start"), Script("20-second.sh", "start"),
                            Script("30-third.sh", "start")));
    EXPECT_THAT(Log(),
                ElementsAre(Err("teskservice: start all packages with [backup] action ..."),
                            Err("Executing third party script failed: " + second + " start"),
                            Err("teskservice: finish started all packages [backup] action")));
}

TEST_F(ScriptFolderTest, EmptyFolderRunsOnlyThePackageTool) {
    EXPECT_EQ(TESKServiceThirdPartyAll(0), 0);

    EXPECT_THAT(platform().CallTexts({"TLIBCExec"}),
                ElementsAre("TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, stop, (null), (null))"));
    EXPECT_THAT(Log(), ElementsAre(Err("teskservice: stop all packages ..."),
                                   Err("teskservice: finish stopped all packages")));
}

TEST_F(MissingScriptFolderTest, MissingFolderRunsOnlyThePackageTool) {
    ASSERT_FALSE(std::filesystem::exists(kScriptFolder));
    SzList *list = NewList({"photo", "video"});

    EXPECT_EQ(TESKServiceThirdPartyAll(1), 0);
    EXPECT_EQ(TESKServiceThirdPartyAllByType(0, "backup", list), 0);

    EXPECT_THAT(
        platform().CallTexts({"TLIBCExec"}),
        ElementsAre("TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, start, (null), (null))",
                    "TLIBCExec(/usr/tesk/bin/teskpkg, onoffall, stop, backup, photo,video)"));
    EXPECT_THAT(Log(),
                ElementsAre(Err("teskservice: start all packages ..."),
                            Err("teskservice: finish started all packages"),
                            Err("teskservice: stop all packages with [backup] action ..."),
                            Err("teskservice: finish stopped all packages [backup] action")));
}

}  // namespace
