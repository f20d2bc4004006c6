// Programs the platform runs for the tool (hooks here) never write into the
// tool's standard output: with --json it stays exactly one object even when
// a failing hook prints a fake one first.
#include <gtest/gtest.h>

#include <string>

#include "tool_run.h"

namespace {

using HookOutputTest = clitest::DemoRootTest;

TEST_F(HookOutputTest, APrintingHookLeavesTheJsonOutputOneObject) {
    clitest::WriteFile(
        root_ / "hooks/chatty.sh",
        "#!/bin/sh\necho '{\"ok\": true, \"status\": 0}'\necho plain words\nexit 1\n");
    clitest::fs::permissions(root_ / "hooks/chatty.sh", clitest::fs::perms::owner_all);
    UseServices({{"chatty", clitest::ServiceText("1", {},
                                                 "\n[attributes]\nis_application = yes\n"
                                                 "[hooks]\npause = hooks/chatty.sh\n")}});
    const clitest::ToolResult result = Run({"--json", "pause", "APP", "Maintenance"});
    EXPECT_NE(result.status, 0);
    ASSERT_FALSE(result.out.empty()) << result.err;
    EXPECT_TRUE(result.out.starts_with("{\"format_version\": 1, ")) << result.out;
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    EXPECT_TRUE(result.out.ends_with("}\n")) << result.out;
    EXPECT_EQ(result.out.find("\"ok\": true"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("plain words"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("plain words"), std::string::npos) << result.err;
}

}  // namespace
