// The eleven attribute predicates, as one table: each reads its own key once
// and turns on exactly "yes" (or, for two of them, on anything but "no").
#include <string>

#include "platform_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// One row feeds each AttributeFlagTest case: the test calls `call`, stores values under `key`, and
// derives the expected result from `setUnlessNo`. `function` names the test instance, and `unit`
// is the source file that the log line and platform error must name when the argument is null.
struct Predicate {
    const char *function;
    // From C++17 on, noexcept is part of the pointer type, so a predicate declared without it
    // would stop this table from compiling.
    int (*call)(const char *) noexcept;
    const char *key;
    bool setUnlessNo;  // default-true member: only "no" turns it off
    const char *unit;
};

const Predicate kPredicates[] = {
    {"TESKServiceIsIPSensitive", TESKServiceIsIPSensitive, "ip_sensitive", false,
     "service_is_ip_sensitive.cpp"},
    {"TESKServiceIsMTUSensitive", TESKServiceIsMTUSensitive, "mtu_sensitive", false,
     "service_is_mtu_sensitive.cpp"},
    {"TESKServiceIsHostnameSensitive", TESKServiceIsHostnameSensitive, "hostname_sensitive", false,
     "service_is_hostname_sensitive.cpp"},
    {"TESKServiceIsFileProtocol", TESKServiceIsFileProtocol, "is_file_protocol", false,
     "service_is_file_protocol.cpp"},
    {"TESKServiceIsApp", TESKServiceIsApp, "is_application", true, "service_is_app.cpp"},
    {"TESKServiceIsPackage", TESKServiceIsPackage, "is_package", false, "service_is_package.cpp"},
    {"TESKServiceIsLinkSensitive", TESKServiceIsLinkSensitive, "link_sensitive", false,
     "service_is_link_sensitive.cpp"},
    {"TESKServiceIsUserControllable", TESKServiceIsUserControllable, "user_controllable", true,
     "service_is_user_controllable.cpp"},
    {"TESKServiceIsSetStopOnBootup", TESKServiceIsSetStopOnBootup, "set_stop_on_bootup", false,
     "service_is_set_stop_on_bootup.cpp"},
    {"TESKServiceSkipBootupCheck", TESKServiceSkipBootupCheck, "skip_bootup_check", false,
     "service_skip_bootup_check.cpp"},
    {"TESKServiceSupportOneClickEnable", TESKServiceSupportOneClickEnable,
     "support_one_click_enable", false, "service_support_one_click_enable.cpp"},
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Predicate; without it a failure would print the row as raw bytes.
void PrintTo(const Predicate &predicate, std::ostream *os) { *os << predicate.function; }

// A stored value and what a "yes" member and a default-true member give.
struct ValueCase {
    std::string value;
    int yesMember;
    int noMember;
};

// Only the exact "yes" gives 1 for a yes member, and only the exact "no" gives 0 for a
// default-true member; case, spaces and a newline all count. The long rows sit around the 32-byte
// read buffer: 31 characters plus the terminator just fill it, while 42 and 100 characters do not
// fit.
const ValueCase kValueCases[] = {
    {"yes", 1, 1},
    {"YES", 0, 1},
    {"Yes", 0, 1},
    {"yes ", 0, 1},
    {"yes\n", 0, 1},
    {"y", 0, 1},
    {" yes", 0, 1},
    {"no", 0, 0},
    {"NO", 0, 1},
    {"No", 0, 1},
    {"no ", 0, 1},
    {"n", 0, 1},
    {"", 0, 1},
    {"true", 0, 1},
    {std::string(31, 'y'), 0, 1},
    {"yes" + std::string(28, 'x'), 0, 1},
    {"no" + std::string(40, ' '), 0, 1},
    {std::string(100, 'n'), 0, 1},
};

// A read that is not exactly 1 is no value, whatever the buffer holds.
struct ReadFailureCase {
    int result;
    std::string written;
};

// Both words appear with -1, 0 and 2 because one word alone proves little: a wrongly accepted "no"
// looks like the default of a yes member, and a wrongly accepted "yes" like that of a default-true
// member.
const ReadFailureCase kReadFailureCases[] = {
    {2, "yes"}, {2, "no"}, {-1, "yes"}, {-1, "no"}, {0, "yes"}, {0, "no"}, {3, ""},
};

class AttributeFlagTest : public PlatformTest, public testing::WithParamInterface<Predicate> {
protected:
    const Predicate &predicate() const { return GetParam(); }
    // For "YES" this gives 0 for ip_sensitive but 1 for user_controllable, since "YES" is neither
    // exact word.
    int Expected(const ValueCase &valueCase) const {
        return predicate().setUnlessNo ? valueCase.noMember : valueCase.yesMember;
    }
    // The result when no value could be read: 1 for is_application and user_controllable, 0 for
    // the other nine.
    int Default() const { return predicate().setUnlessNo ? 1 : 0; }
};

TEST_P(AttributeFlagTest, OnlyTheWholeLiteralTurnsTheFlag) {
    for (const ValueCase &valueCase : kValueCases) {
        // Empties the registry, so the value of the previous pass cannot answer for this one.
        platform().Reset();
        platform().AddService("svc").Set(predicate().key, valueCase.value);
        EXPECT_EQ(predicate().call("svc"), Expected(valueCase))
            << "value \"" << valueCase.value << "\"";
    }
}

TEST_P(AttributeFlagTest, ReadsItsOwnKeyOnceIntoAZeroed32ByteBuffer) {
    platform().AddService("svc").Set(predicate().key, "yes");
    predicate().call("svc");
    // The match covers the whole journal, so a second read, another key or an error call would
    // fail here as well.
    EXPECT_THAT(
        platform().CallTexts(),
        ElementsAre("TLIBServicecfgStrGet(svc, " + std::string(predicate().key) + ", zeroed, 32)"));
}

TEST_P(AttributeFlagTest, AnotherKeyOfTheServiceIsNotRead) {
    for (const Predicate &other : kPredicates) {
        // Compared as strings, because `key` is a char pointer and == on two of them would compare
        // addresses.
        if (std::string(other.key) != predicate().key) {
            // The other keys get the word that would flip this predicate's default, so a read of
            // the wrong key shows up as a wrong result.
            platform().AddService("svc").Set(other.key, predicate().setUnlessNo ? "no" : "yes");
        }
    }
    EXPECT_EQ(predicate().call("svc"), Default());
}

TEST_P(AttributeFlagTest, MissingKeyOrUnknownServiceGivesTheDefault) {
    platform().AddService("svc");
    EXPECT_EQ(predicate().call("svc"), Default());
    EXPECT_EQ(predicate().call("unknown"), Default());
    EXPECT_THAT(platform().CallsTo("TLIBCErrSetEx"), IsEmpty());
    EXPECT_THAT(Log(), IsEmpty());
}

TEST_P(AttributeFlagTest, ReadResultOtherThanOneIsNoValue) {
    for (const ReadFailureCase &failure : kReadFailureCases) {
        platform().Reset();
        // The stored word is the opposite of the default; a predicate that ignored the read result
        // could not pass by luck.
        platform().AddService("svc").Set(predicate().key, predicate().setUnlessNo ? "no" : "yes");
        platform().Fail("TLIBServicecfgStrGet").Returns(failure.result).WritesText(failure.written);
        EXPECT_EQ(predicate().call("svc"), Default())
            << "result " << failure.result << " with \"" << failure.written << "\"";
    }
}

TEST_P(AttributeFlagTest, FailedReadLeavesThePlatformErrorAndLogsNothing) {
    platform().AddService("svc");
    // A recognisable error is planted so that the checks below can tell "left alone" from
    // "overwritten with another error".
    platform().Fail("TLIBServicecfgStrGet").Returns(-1).ErrorCode(0x1234, "registry.c", 99);
    predicate().call("svc");
    EXPECT_EQ(platform().ErrorCode(), 0x1234);
    EXPECT_EQ(platform().ErrorFile(), "registry.c");
    EXPECT_EQ(platform().ErrorLine(), 99);
    EXPECT_THAT(platform().CallsTo("TLIBCErrSetEx"), IsEmpty());
    EXPECT_THAT(Log(), IsEmpty());
}

TEST_P(AttributeFlagTest, NullNameIsRefusedUnderItsOwnUnit) {
    // Null gives 0 even for the two default-true members, which return 1 for a missing key or an
    // unknown service.
    EXPECT_EQ(predicate().call(nullptr), 0);

    const std::vector<teskdouble::LogLine> log = Log();
    // Stops the test here if the count is wrong, since log[0] is read next.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].priority, LOG_ERR);
    const testlog::LogPrefix line = testlog::SplitLogPrefix(log[0].text);
    EXPECT_EQ(line.file, predicate().unit);
    // The number itself is not pinned, so the unit can be edited freely; further down it must
    // equal the line recorded in the platform error.
    EXPECT_GT(line.line, 0);
    // Compared byte for byte, spelling included; a change to the message in the library has to be
    // made here too.
    EXPECT_EQ(line.message, "Invaild Argument (((void *)0) != szService)=[0]\n");

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), predicate().unit);
    EXPECT_EQ(platform().ErrorLine(), line.line);
    // The error call is the only journal entry, so the key is not read for a null name.
    EXPECT_THAT(platform().CallTexts(),
                ElementsAre("TLIBCErrSetEx(3328, " + std::string(predicate().unit) + ", " +
                            std::to_string(line.line) + ")"));
}

INSTANTIATE_TEST_SUITE_P(AllPredicates, AttributeFlagTest, testing::ValuesIn(kPredicates),
                         [](const testing::TestParamInfo<Predicate> &param) {
                             // googletest accepts only letters, digits and underscores in these
                             // names and needs them unique, which the function names satisfy.
                             return std::string(param.param.function);
                         });

}  // namespace
