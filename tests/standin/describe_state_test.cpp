// The describe query's state topics: a service's state begins with its status
// and changes exactly when what the platform holds for it does, a key of a
// key/value file and its keys are read as a write would find them, no
// answer touches the caller's error state, a call with no room tells an
// answer's length or that there is none, and the actions a service has hooks
// for come in their order.
#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "standin_root.h"
#include "tesk_describe.h"

namespace {

// Each question goes through one helper that turns the query's return code and buffer into a
// single string, so the tests can compare answers and refusals alike.
class DescribeStateTest : public StandinTest {
protected:
    // A negative return becomes "(none)", while an answer of length zero stays "", and the tests
    // rely on telling these two apart. Because a buffer that is too small is also refused with -1,
    // an answer of 256 characters or more would show here as "(none)" too.
    static std::string Answer(int topic, const std::string &text) {
        char buffer[256] = "";
        return TeskStandinDescribe(topic, 0, text.c_str(), buffer, sizeof buffer) < 0
                   ? std::string("(none)")
                   : std::string(buffer);
    }
    static std::string Digest(const std::string &service) {
        return Answer(TESK_DESCRIBE_SERVICE_STATE, service);
    }
    // The query takes one text, so the file's path and the key travel together, split by a
    // newline.
    std::string Key(const std::string &key) {
        return Answer(TESK_DESCRIBE_KEY_VALUE, root().Path("service_volume.map") + "\n" + key);
    }
};

TEST_F(DescribeStateTest, TheDigestChangesWithTheStateAndNotWithARepeatedCall) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    const std::string running = Digest("a");
    ASSERT_NE(running, "(none)");
    ASSERT_EQ(TLIBServicePauseByReason("a", "M"), 0);
    const std::string paused = Digest("a");
    EXPECT_NE(paused, running);
    // The reason M is held already, so a second pause with it must leave the digest equal.
    ASSERT_EQ(TLIBServicePauseByReason("a", "M"), 0);
    EXPECT_EQ(Digest("a"), paused) << "a reason held already changes nothing";
    // The file's bytes now differ, but it holds the same status 8 and the same single reason M as
    // after the pause. An equal digest shows that it comes from the values read and not from the
    // raw text.
    root().WriteService("a", "# a comment\n[service]\nstatus = 8\n\n[pause_reason]\nM\n");
    EXPECT_EQ(Digest("a"), paused) << "a comment is no state";
}

// The blank is part of the expected prefix because "1" alone would also match a code such as 12.
// Pausing the service moves its status from 1 to 8, and the prefix must follow.
TEST_F(DescribeStateTest, TheStateBeginsWithTheStatusCodeAndABlank) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    EXPECT_THAT(Digest("a"), testing::StartsWith("1 "));
    ASSERT_EQ(TLIBServicePauseByReason("a", "M"), 0);
    EXPECT_THAT(Digest("a"), testing::StartsWith("8 "));
    root().WriteService("b", "[service]\nstatus = 2\n");
    EXPECT_THAT(Digest("b"), testing::StartsWith("2 "));
}

TEST_F(DescribeStateTest, AnUnreadableOrMissingServiceHasNoDigest) {
    root().WriteService("bad", "[service]\nstatus = abc\n");
    EXPECT_EQ(Digest("bad"), "(none)");
    EXPECT_EQ(Digest("nosuch"), "(none)");
}

// The leading "=" marks a key as set, which keeps a key with an empty value ("=") apart from a key
// that is absent (""). A text without a newline names no key and gets no answer at all.
TEST_F(DescribeStateTest, AKeyIsReadAsSetAbsentOrUnreadable) {
    EXPECT_EQ(Key("smb"), "") << "no file: absent";
    root().WriteFile("service_volume.map", "smb=uuid-1\nempty=\n");
    EXPECT_EQ(Key("smb"), "=uuid-1");
    EXPECT_EQ(Key("empty"), "=");
    EXPECT_EQ(Key("nfs"), "");
    EXPECT_EQ(Answer(TESK_DESCRIBE_KEY_VALUE, "no newline"), "(none)");
}

TEST_F(DescribeStateTest, TheKeysOfAFileComeOnceEachInTheFilesOrder) {
    const std::string map = root().Path("service_volume.map");
    EXPECT_EQ(Answer(TESK_DESCRIBE_KEY_VALUE_KEYS, map), "") << "no file: no keys";
    root().WriteFile("service_volume.map", "smb=1\nno equals sign\nnfs=2\nsmb=3\n=4\n");
    // Of the five lines, the one without an equals sign gives no key and the second smb is not
    // listed again. The line "=4" has an empty key, which is listed as an empty line, hence the
    // second newline at the end.
    EXPECT_EQ(Answer(TESK_DESCRIBE_KEY_VALUE_KEYS, map), "smb\nnfs\n\n");
    // A folder in the file's place cannot be read as a file, and that is no answer, unlike a
    // missing file, which counts as one without keys.
    std::filesystem::create_directory(root().Path("folder.map"));
    EXPECT_EQ(Answer(TESK_DESCRIBE_KEY_VALUE_KEYS, root().Path("folder.map")), "(none)");
}

// The query fails inside on the bad status, which is the case most likely to leave an error
// behind. Code, file name and line are all checked, since restoring the code alone would still
// lose where the caller's error came from.
TEST_F(DescribeStateTest, AnAnswerLeavesTheCallersErrorAsItWas) {
    TLIBCErrSetEx(0x1234, "caller.c", 7);
    root().WriteService("bad", "[service]\nstatus = abc\n");
    EXPECT_EQ(Digest("bad"), "(none)");
    EXPECT_EQ(TLIBCErrGet(), 0x1234);
    EXPECT_STREQ(TLIBCErrorGetFile(), "caller.c");
    EXPECT_EQ(TLIBCErrorGetLine(), 7);
}

TEST_F(DescribeStateTest, ACallWithNoRoomTellsTheLengthOfAnAnswerThatDoesNotFit) {
    const std::string map = root().Path("service_volume.map");
    root().WriteFile("service_volume.map", "smb=1\nnfs=2\n");
    std::filesystem::create_directory(root().Path("folder.map"));
    root().WriteService("bad", "[service]\nstatus = abc\n");
    EXPECT_EQ(Answer(TESK_DESCRIBE_ANSWER_LENGTH, ""), "yes");
    struct Case {
        int topic;
        std::string text;
        int length;  // -1: no answer
    };
    // The length counts the newlines but not the terminating zero: "smb\nnfs\n" gives 8. A missing
    // file has an empty answer of length 0, while a folder, an unreadable or unknown service and
    // the topic number 99 give -1.
    const Case cases[] = {
        {TESK_DESCRIBE_KEY_VALUE_KEYS, map, 8},
        {TESK_DESCRIBE_KEY_VALUE_KEYS, root().Path("absent.map"), 0},
        {TESK_DESCRIBE_KEY_VALUE_KEYS, root().Path("folder.map"), -1},
        {TESK_DESCRIBE_SERVICE_STATE, "bad", -1},
        {TESK_DESCRIBE_SERVICE_STATE, "nosuch", -1},
        {TESK_DESCRIBE_STATUS, "", static_cast<int>(std::strlen("unknown"))},
        {99, "", -1},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(TeskStandinDescribe(each.topic, 0, each.text.c_str(), nullptr, 0), each.length);
        // The calls below need a real length: -1 gives no size for a buffer, and with 0 the first
        // of them would pass a size of 0, which is the case just checked.
        if (each.length <= 0) {
            continue;
        }
        // One character more than the answer holds the terminating zero. For a length of 8, a size
        // of 8 is refused and a size of 9 returns 8. The filling of 'x' makes the check of the
        // first character prove that a refused call still writes an empty string.
        std::string room(static_cast<std::size_t>(each.length) + 1, 'x');
        EXPECT_EQ(TeskStandinDescribe(each.topic, 0, each.text.c_str(), room.data(), each.length),
                  -1)
            << "no room for the end";
        EXPECT_EQ(room.front(), '\0');
        EXPECT_EQ(
            TeskStandinDescribe(each.topic, 0, each.text.c_str(), room.data(), each.length + 1),
            each.length);
        EXPECT_EQ(room.c_str(), Answer(each.topic, each.text));
    }
}

TEST_F(DescribeStateTest, TheHookActionsAreTheCodesOfTheHooksAServiceHasInOrder) {
    // The file lists resume before start, yet the answer is 1 and then 6: the order is that of the
    // codes, not of the file.
    root().WriteService("ends", "[service]\nstatus = 1\n[hooks]\nresume = r.sh\nstart = s.sh\n");
    root().WriteService("some", "[service]\nstatus = 1\n[hooks]\nstop = x\nrestart = y\n");
    root().WriteService("none", "[service]\nstatus = 1\n");
    // This service does have a hook, but its status cannot be read, so it gets no answer instead
    // of a list. A readable service without hooks gets an empty one.
    root().WriteService("bad", "[service]\nstatus = abc\n[hooks]\nstart = s.sh\n");
    EXPECT_EQ(Answer(TESK_DESCRIBE_HOOK_ACTIONS, "ends"), "1\n6\n");
    EXPECT_EQ(Answer(TESK_DESCRIBE_HOOK_ACTIONS, "some"), "2\n4\n");
    EXPECT_EQ(Answer(TESK_DESCRIBE_HOOK_ACTIONS, "none"), "");
    EXPECT_EQ(Answer(TESK_DESCRIBE_HOOK_ACTIONS, "bad"), "(none)");
    EXPECT_EQ(Answer(TESK_DESCRIBE_HOOK_ACTIONS, "nosuch"), "(none)");
}

TEST_F(DescribeStateTest, ExecReturnsTheProgramsExitStatus) {
    EXPECT_EQ(Answer(TESK_DESCRIBE_EXEC_RESULT, ""), "exit status");
}

}  // namespace
