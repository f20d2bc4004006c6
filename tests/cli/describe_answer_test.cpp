// A long describe answer (a list of names) as the tool asks for it: where the
// platform tells an answer's length, a short buffer that does not hold it is
// followed by one of that length, and an answer that cannot be given costs no
// larger buffer; where it does not tell, the buffer grows as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "output/platform_words.h"
#include "tesk_describe.h"

namespace {

// The platform the fake query plays, and what it was asked.
struct FakePlatform {
    bool tellsLength = false;
    std::optional<std::string> answer;
    std::string grownAfterFirstLength;  // appended once, after the first length told
    int calls = 0;
    int largestRoom = 0;
};

FakePlatform gPlatform;

int Written(const std::string &text, char *buf, int size) {
    if (text.size() >= static_cast<std::size_t>(size)) {
        buf[0] = '\0';
        return -1;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int FakeQuery(int topic, int /*value*/, const char * /*text*/, char *buf, int size) {
    ++gPlatform.calls;
    gPlatform.largestRoom = std::max(gPlatform.largestRoom, size);
    if (topic == TESK_DESCRIBE_ANSWER_LENGTH) {
        return gPlatform.tellsLength ? Written("yes", buf, size) : Written("", buf, 0);
    }
    if (size == 0) {
        if (!gPlatform.tellsLength || !gPlatform.answer) {
            return -1;
        }
        const int length = static_cast<int>(gPlatform.answer->size());
        *gPlatform.answer += gPlatform.grownAfterFirstLength;
        gPlatform.grownAfterFirstLength.clear();
        return length;
    }
    return gPlatform.answer ? Written(*gPlatform.answer, buf, size) : Written("", buf, 0);
}

TEST(DescribeAnswerTest, ALongAnswerIsAskedWithTheRoomItNeedsAndNoneWithNoLargerRoom) {
    const std::string names(100000, 'n');
    const int kShort = 4096;
    const int kFallbackLargest = 16 << 20;
    const std::optional<std::string> none;
    struct Case {
        const char *what;
        bool tellsLength;
        std::optional<std::string> answer;
        std::string grown;
        std::optional<std::string> expected;
        int calls;
        int largestRoom;
    };
    const Case cases[] = {
        {"a short answer", true, "a\nb\n", "", "a\nb\n", 1, kShort},
        {"a long answer, its length told", true, names, "", names, 4,
         static_cast<int>(names.size()) + 1},
        {"no answer, told so", true, none, "", none, 3, kShort},
        {"an answer that grew after its length was told", true, names, "more\n", names + "more\n",
         6, static_cast<int>(names.size()) + 6},
        {"a long answer, no length told", false, names, "", names, 4, 1 << 20},
        {"no answer, no length told", false, none, "", none, 5, kFallbackLargest},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        gPlatform = FakePlatform{each.tellsLength, each.answer, each.grown, 0, 0};
        EXPECT_EQ(teskcli::LongAnswer(FakeQuery, TESK_DESCRIBE_SHARES, nullptr), each.expected);
        EXPECT_EQ(gPlatform.calls, each.calls);
        EXPECT_EQ(gPlatform.largestRoom, each.largestRoom);
    }
}

TEST(DescribeAnswerTest, NoQueryIsNoAnswer) {
    EXPECT_EQ(teskcli::LongAnswer(nullptr, TESK_DESCRIBE_SHARES, nullptr), std::nullopt);
}

}  // namespace
