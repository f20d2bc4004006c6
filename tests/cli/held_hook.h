// A fixture for runs caught in the middle of a hook.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace clitest {

// Three services of one type whose hooks are one script: the first hook
// run says so and waits for the test to let it end; the others return.
class HeldHookTest : public DemoRootTest {
protected:
    using Strings = std::vector<std::string>;

    void SetUp() override {
        DemoRootTest::SetUp();
        const std::string root = root_.string();
        WriteFile(root_ / "hooks/slow.sh",
                  "#!/bin/sh\nmkdir '" + root + "/started' 2>/dev/null || exit 0\n" +
                      "while [ ! -e '" + root + "/release' ]; do sleep 0.02; done\n");
        fs::permissions(root_ / "hooks/slow.sh", fs::perms::owner_all);
        const std::string hooks =
            "\n[attributes]\nis_application = yes\n[hooks]\n"
            "pause = hooks/slow.sh\nrestart = hooks/slow.sh\n";
        UseServices({{"s1", ServiceText("1", {}, hooks)},
                     {"s2", ServiceText("1", {}, hooks)},
                     {"s3", ServiceText("1", {}, hooks)}});
    }

    StartedProgram Start(const Strings &arguments) {
        Strings argv = {"--root", root_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return StartTool(argv);
    }

    // Waits until the first hook runs; false when it never does.
    bool HookStarted() {
        for (int i = 0; i < 1000 && !fs::exists(root_ / "started"); ++i) {
            usleep(10000);
        }
        return fs::exists(root_ / "started");
    }

    void ReleaseHook() { WriteFile(root_ / "release", ""); }

    Strings JournalOf(const std::string &action) {
        Strings found;
        for (const std::string &entry : JournalActions(Journal())) {
            if (entry.rfind(action + " ", 0) == 0) {
                found.push_back(entry);
            }
        }
        return found;
    }
};

}  // namespace clitest
