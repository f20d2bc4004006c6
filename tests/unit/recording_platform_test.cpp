// The double itself, where the other unit tests lean on it: it is the
// platform that the process loaded, it moves a list on every push and
// notices stale handles, its rules fire on the calls they name, and it
// captures syslog in all four forms.
#include <dlfcn.h>
#include <glob.h>

#include <cstdarg>
#include <string>
#include <thread>

#include "platform_fixture.h"
#include "tesk_describe.h"
#include "tesksdk.h"

// The C library's checked form of syslog, which fortified builds call in place of syslog.
// Declaring it here lets a test call it directly, whatever flags the test is built with.
extern "C" void __syslog_chk(int priority, int flag, const char *format, ...);

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The double's describe answer to `topic` in a buffer of `size`, with what
// it returned; found as a program finds the query, at run time.
struct Described {
    int result;
    std::string text;
};

// The buffer starts full of 'x', so an empty text proves that the query wrote a terminator at the
// front; without any terminator the whole filler would come back. The filler is also why the
// journal shows this buffer as "dirty".
Described Describe(int topic, int size = 256) {
    const auto query =
        reinterpret_cast<TeskStandinDescribeFunction>(dlsym(RTLD_DEFAULT, TESK_DESCRIBE_SYMBOL));
    std::string buffer(static_cast<std::size_t>(size), 'x');
    const int result = query(topic, 0, nullptr, buffer.data(), size);
    return {result, buffer.substr(0, buffer.find('\0'))};
}

// Gives the path of the loaded object that holds the symbol, or an empty string when dladdr knows
// none. The null check matters because a std::string must not be built from a null pointer.
std::string LoadedFrom(const void *symbol) {
    Dl_info info{};
    return dladdr(symbol, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

class RecordingPlatformTest : public PlatformTest {};

TEST_F(RecordingPlatformTest, IsThePlatformTheProcessLoaded) {
    EXPECT_THAT(LoadedFrom(reinterpret_cast<const void *>(&TLIBCSzListAlloc)),
                HasSubstr("/testdouble/libteskcore.so.6"));
    EXPECT_THAT(LoadedFrom(reinterpret_cast<const void *>(&VolumePathParseEx)),
                HasSubstr("/testdouble/libtesksdk.so.6"));
    // RTLD_DEFAULT takes the first definition in search order, so this holds only while the
    // capture library comes before the C library, which defines syslog too.
    EXPECT_THAT(LoadedFrom(dlsym(RTLD_DEFAULT, "syslog")), HasSubstr("libtesk_syslog_capture.so"));
    EXPECT_THAT(LoadedFrom(dlsym(RTLD_DEFAULT, TESK_DESCRIBE_SYMBOL)),
                HasSubstr("/testdouble/libteskcore.so.6"));
}

// A sanitizer may wrap glob; its call still has to reach the double.
TEST_F(RecordingPlatformTest, AnswersAScriptedGlobAndLeavesOthersToTheCLibrary) {
    // The names are given out of order on purpose: the C library's glob would sort them, so "b.sh"
    // coming first shows that the scripted answer arrives as given.
    platform().SetGlobResult("/scripted/*.sh", {"/scripted/b.sh", "/scripted/a.sh"});
    glob_t scripted{};
    ASSERT_EQ(glob("/scripted/*.sh", GLOB_ERR, nullptr, &scripted), 0);
    ASSERT_EQ(scripted.gl_pathc, 2U);
    EXPECT_STREQ(scripted.gl_pathv[0], "/scripted/b.sh");
    EXPECT_STREQ(scripted.gl_pathv[1], "/scripted/a.sh");
    EXPECT_EQ(platform().LiveGlobResults(), 1);
    globfree(&scripted);

    glob_t real{};
    EXPECT_EQ(glob("/no-such-folder-of-tesk/*.sh", 0, nullptr, &real), GLOB_NOMATCH);
    globfree(&real);

    // Both calls are in the journal, the unscripted one included, with GLOB_ERR spelled as 1. Only
    // the scripted result counts as live, and globfree brought that count back to 0.
    EXPECT_THAT(platform().CallTexts({"glob"}),
                ElementsAre("glob(/scripted/*.sh, 1, (null))",
                            "glob(/no-such-folder-of-tesk/*.sh, 0, (null))"));
    EXPECT_EQ(platform().LiveGlobResults(), 0);
}

TEST_F(RecordingPlatformTest, EveryPushMovesTheListAndAStaleHandleIsNoticed) {
    SzList *list = TLIBCSzListAlloc(1024);
    // Keeps the old address so that the push below turns it into a stale handle. The id, unlike
    // the address, stays with the list across the move.
    SzList *const first = list;
    const int id = platform().IdOf(list);

    ASSERT_EQ(TLIBCSzListPush(&list, "a"), 0);
    EXPECT_NE(list, first);
    EXPECT_FALSE(platform().IsLive(first));
    EXPECT_EQ(platform().IdOf(list), id);
    EXPECT_EQ(platform().MoveCount(), 1);

    // Reading through the stale handle gives null instead of touching old memory, and the journal
    // spells the handle "#stale".
    EXPECT_EQ(TLIBCSzListGet(first, 0), nullptr);
    EXPECT_THAT(platform().Misuses(), ElementsAre(HasSubstr("TLIBCSzListGet")));
    EXPECT_EQ(platform().CallsTo("TLIBCSzListGet")[0].args[0], "#stale");
    // TearDown reports every misuse still recorded, so one provoked on purpose has to be cleared
    // once it has been checked.
    platform().ClearMisuses();

    EXPECT_THAT(platform().LiveLibraryLists(), testing::SizeIs(1));
    TLIBCSzListFree(list);
    EXPECT_THAT(platform().LiveLibraryLists(), testing::IsEmpty());
}

TEST_F(RecordingPlatformTest, JournalSpellsArgumentsAsDocumented) {
    platform().AddService("a").Set("k", "v");
    SzList *list = NewList({"x"});
    char buffer[8] = {};
    TLIBServicecfgStrGet("a", "k", buffer, sizeof buffer);
    // Makes sure that the second call meets a buffer that is not all zero. The journal tells the
    // state on entry, hence "zeroed" for the first call and "dirty" for this one.
    buffer[3] = 'z';
    TLIBServicecfgStrGet(nullptr, "k", buffer, sizeof buffer);
    TLIBServiceEnum(&list);

    const std::string listText = "&#" + std::to_string(platform().IdOf(list));
    // The match is exact, so it also shows that creating a list with NewList and the appending
    // done inside TLIBServiceEnum leave no entries of their own.
    EXPECT_THAT(platform().CallTexts(), ElementsAre("TLIBServicecfgStrGet(a, k, zeroed, 8)",
                                                    "TLIBServicecfgStrGet((null), k, dirty, 8)",
                                                    "TLIBServiceEnum(" + listText + ")"));
    // The journal keeps the list's entries as they were when the call began: "x" alone, although
    // the list holds "x" and "a" once the call has returned.
    const teskdouble::Call enumeration = platform().CallsTo("TLIBServiceEnum")[0];
    EXPECT_THAT(enumeration.lists.at(0), ElementsAre("x"));
    EXPECT_EQ(enumeration.result, "0");
    EXPECT_EQ(Entries(list), Names({"x", "a"}));
}

TEST_F(RecordingPlatformTest, RulesFireOnTheCallsTheyName) {
    platform().AddService("a");
    platform().AddService("b");
    // OnCall counts the calls of that function, so the first and third allocations succeed and
    // only the second gives null.
    platform().Fail("TLIBCSzListAlloc").OnCall(2);
    platform().Fail("TLIBServicePause").WithArg(0, "b").Returns(-7).ErrorCode(0x42, "ctl.c", 9);
    platform().Fail("TLIBServicecfgStrGet").Times(1).Returns(2).WritesText("yes");

    SzList *first = TLIBCSzListAlloc(1024);
    EXPECT_EQ(TLIBCSzListAlloc(1024), nullptr);
    SzList *third = TLIBCSzListAlloc(1024);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(third, nullptr);
    TLIBCSzListFree(first);
    TLIBCSzListFree(third);

    EXPECT_EQ(TLIBServicePause("a"), 0);
    EXPECT_EQ(TLIBServicePause("b"), -7);
    // The rule on "b" answers in place of the double's own work, so "b" keeps running while "a",
    // which the rule does not match, is really paused.
    EXPECT_EQ(platform().StatusOf("a"), teskdouble::kStatusPaused);
    EXPECT_EQ(platform().StatusOf("b"), teskdouble::kStatusRunning);
    // Has to be checked before the scripted TLIBServicecfgStrGet below, whose rule names no error
    // and so would record the default one over this.
    EXPECT_EQ(platform().ErrorCode(), 0x42);
    EXPECT_EQ(platform().ErrorFile(), "ctl.c");
    EXPECT_EQ(platform().ErrorLine(), 9);

    char value[32] = {};
    EXPECT_EQ(TLIBServicecfgStrGet("a", "anything", value, sizeof value), 2);
    EXPECT_STREQ(value, "yes");
    // Times(1) is used up by the call before, so the double answers for itself again and returns 0
    // for a key that was never set.
    EXPECT_EQ(TLIBServicecfgStrGet("a", "anything", value, sizeof value), 0);
}

TEST_F(RecordingPlatformTest, AnInjectedResultRecordsTheDefaultErrorUnlessToldOtherwise) {
    platform().Fail("TLIBServiceEnum").OnCall(1);
    // The second rule's count includes the call that the first rule answered, so each rule takes
    // exactly one of the two calls below.
    platform().Fail("TLIBServiceEnum").OnCall(2).WithoutError();
    SzList *list = NewList({});

    EXPECT_EQ(TLIBServiceEnum(&list), -1);
    EXPECT_EQ(platform().ErrorCode(), teskdouble::kInjectedErrorCode);
    EXPECT_EQ(platform().ErrorFile(), teskdouble::kInjectedErrorFile);
    EXPECT_EQ(platform().ErrorLine(), teskdouble::kInjectedErrorLine);
    // A distinct error is put in place first, so that anything the second injected result recorded
    // would show as a change from 1.
    platform().SetError(1, "kept.c", 2);
    EXPECT_EQ(TLIBServiceEnum(&list), -1);
    EXPECT_EQ(platform().ErrorCode(), 1);
}

TEST_F(RecordingPlatformTest, ABuilderKeptPastClearedRulesEditsNoOtherRule) {
    teskdouble::FailureBuilder stale = platform().Fail("TLIBServicePause");
    platform().ClearFailures();
    // Added after the clearing, this rule is the one that a builder remembering only a position
    // could hit. The -3 below, not -9, shows that it was left alone.
    platform().Fail("TLIBServiceResume").Returns(-3);
    platform().AddService("a");

    stale.Returns(-9).Times(1);

    EXPECT_EQ(TLIBServicePause("a"), 0);
    EXPECT_EQ(TLIBServiceResume("a"), -3);
    // Each setter on the stale builder is noted separately, and the first one still returns a
    // builder that the chained Times can be called on.
    EXPECT_THAT(platform().Misuses(),
                ElementsAre("FailureBuilder::Returns of a rule that was cleared",
                            "FailureBuilder::Times of a rule that was cleared"));
    platform().ClearMisuses();
}

// Passes its arguments on as a va_list, which is the only way to reach vsyslog from an ordinary
// variadic call.
void ForwardToVsyslog(int priority, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsyslog(priority, format, arguments);
    va_end(arguments);
}

// The double keeps the stand-in's compare-and-set of list writes and its
// restart locks' holders, so that the library's two-call updates and its
// give-backs meet the same refusals under test.
TEST_F(RecordingPlatformTest, AListWriteBackOverAnotherWritersChangeIsRefused) {
    platform().AddService("a").List(TLIB_SERVICECFG_SHARE, {"s"});
    SzList *read = NewList({});
    ASSERT_EQ(TLIBServicecfgInfoGet("a", TLIB_SERVICECFG_SHARE, &read), 0);
    // The other writer needs its own thread because a read is remembered for the thread that made
    // it: this one has read nothing, so its write passes. Joining at once fixes the order, with
    // the write falling between the main thread's read and its write back.
    std::thread([]() {
        SzList *theirs = TLIBCSzListAlloc(16);
        TLIBCSzListPush(&theirs, "theirs");
        EXPECT_EQ(TLIBServicecfgInfoSet("a", TLIB_SERVICECFG_SHARE, theirs), 0);
        // Made with TLIBCSzListAlloc rather than NewList, this list would be reported as a leak at
        // TearDown if it were not freed here.
        TLIBCSzListFree(theirs);
    }).join();
    EXPECT_EQ(TLIBServicecfgInfoSet("a", TLIB_SERVICECFG_SHARE, NewList({"mine"})), -1);
    EXPECT_EQ(TLIBCErrGet(), teskdouble::kErrListChanged);
    // The list of another kind is written without trouble, so a remembered read guards only the
    // kind of list that was read.
    EXPECT_EQ(TLIBServicecfgInfoSet("a", TLIB_SERVICECFG_DEPEND, NewList({"other list"})), 0);
    EXPECT_EQ(TLIBServicecfgInfoSet("a", TLIB_SERVICECFG_SHARE, NewList({"mine"})), 0)
        << "with no read of that list remembered, a plain replace";
}

TEST_F(RecordingPlatformTest, OnlyTheHolderGivesARestartLockBack) {
    platform().AddService("a");
    ASSERT_EQ(ServiceRestartLockCtl("a", 1), 0);
    // 1 takes the lock and -1 gives it back. The name is right here, but the thread is not the one
    // that took the lock, so the call is refused.
    std::thread([]() { EXPECT_EQ(ServiceRestartLockCtl("a", -1), -1); }).join();
    // The error was recorded in the other thread and is read in this one, so the double's error
    // state is shared between threads.
    EXPECT_EQ(TLIBCErrGet(), teskdouble::kErrNoSuchLock);
    EXPECT_THAT(platform().HeldLocks(), ElementsAre("a"));
    EXPECT_THAT(platform().Misuses(), ElementsAre(HasSubstr("restart lock not held given back")));
    platform().ClearMisuses();
    // The real holder can still give the lock back after the refusal; a lock left held would fail
    // the test at TearDown.
    EXPECT_EQ(ServiceRestartLockCtl("a", -1), 0);
}

struct DescribeCase {
    const char *label;
    int topic;
    int size;
    Described answer;
};

void PrintTo(const DescribeCase &given, std::ostream *out) { *out << given.label; }

class DescribeTest : public PlatformTest, public testing::WithParamInterface<DescribeCase> {};

// The names of the scripted shares, volumes and setting groups, each once, as
// the stand-in gives its own; the caller's error state stays as it was.
TEST_P(DescribeTest, AnswersTheKnownNamesAsScripted) {
    // "Photos" and "maintenance" are scripted twice to show that a repeated name is listed once.
    // Shares come back in the order they were added, "Photos" before "Media", while the groups
    // come back as "backup" before "maintenance" although "maintenance" was set first.
    platform().AddVolume("/mnt/A", "uuid-a");
    platform().AddVolume("/mnt/B", "uuid-b");
    platform().AddShare("Photos", "/mnt/A");
    platform().AddShare("Media", "/mnt/A");
    platform().AddShare("Photos", "/mnt/B");
    platform().SetGlobalSetting("maintenance", "skip-action-service", {"webadmin"});
    platform().SetGlobalSetting("backup", "window", {});
    platform().SetGlobalSetting("maintenance", "window", {});
    // Set before the query so that a query touching the caller's error state would be caught.
    platform().SetError(0x77, "caller.c", 5);

    const Described answer = Describe(GetParam().topic, GetParam().size);
    EXPECT_EQ(answer.result, GetParam().answer.result);
    EXPECT_EQ(answer.text, GetParam().answer.text);
    EXPECT_EQ(platform().ErrorCode(), 0x77);
    EXPECT_EQ(platform().ErrorFile(), "caller.c");
    EXPECT_THAT(platform().CallTexts({"TeskStandinDescribe"}),
                ElementsAre("TeskStandinDescribe(" + std::to_string(GetParam().topic) +
                            ", 0, (null), dirty, " + std::to_string(GetParam().size) + ")"));
}

// The result counts the bytes without the terminator: "Photos\nMedia\n" is 7 + 6 = 13. A buffer of
// 14 therefore just fits, while one of 13 gives -1 and an empty text, not a shortened one.
INSTANTIATE_TEST_SUITE_P(
    Topics, DescribeTest,
    testing::Values(DescribeCase{"shares", TESK_DESCRIBE_SHARES, 256, {13, "Photos\nMedia\n"}},
                    DescribeCase{"volumes", TESK_DESCRIBE_VOLUMES, 256, {14, "/mnt/A\n/mnt/B\n"}},
                    DescribeCase{"setting_groups",
                                 TESK_DESCRIBE_SETTING_GROUPS,
                                 256,
                                 {19, "backup\nmaintenance\n"}},
                    DescribeCase{"just_fits", TESK_DESCRIBE_SHARES, 14, {13, "Photos\nMedia\n"}},
                    DescribeCase{"does_not_fit", TESK_DESCRIBE_SHARES, 13, {-1, ""}},
                    DescribeCase{"another_topic", TESK_DESCRIBE_STATUS, 256, {-1, ""}}),
    [](const testing::TestParamInfo<DescribeCase> &given) {
        // The label becomes part of the test's name, so it must be unique and hold only letters,
        // digits and underscores.
        return std::string(given.param.label);
    });

TEST_F(RecordingPlatformTest, DescribesNoNamesAsEmptyAndObeysItsRules) {
    // Having no names is a success with 0 bytes, which a caller can tell from the -1 of a query
    // that failed.
    EXPECT_EQ(Describe(TESK_DESCRIBE_VOLUMES).result, 0);
    EXPECT_EQ(Describe(TESK_DESCRIBE_VOLUMES).text, "");

    // The rule matches the topic by its number and returns 6, the length of the "Media\n" that it
    // writes, just as a real answer would.
    platform()
        .Fail("TeskStandinDescribe")
        .WithArg(0, TESK_DESCRIBE_SHARES)
        .Returns(6)
        .WritesText("Media\n");
    const Described scripted = Describe(TESK_DESCRIBE_SHARES);
    EXPECT_EQ(scripted.result, 6);
    EXPECT_EQ(scripted.text, "Media\n");
    EXPECT_EQ(platform().ErrorCode(), 0) << "a rule's error is not the caller's";
    // With no Returns, a rule answers -1, so the same query that gave 0 at the start of the test
    // now fails.
    platform().Fail("TeskStandinDescribe").WithArg(0, TESK_DESCRIBE_VOLUMES);
    EXPECT_EQ(Describe(TESK_DESCRIBE_VOLUMES).result, -1);
}

TEST_F(RecordingPlatformTest, CapturesEveryFormOfSyslogAsWholeLines) {
    // The text is captured exactly as formatted: this line keeps its newline and the two after it
    // gain none.
    syslog(LOG_ERR, "%s:%d plain [%s]\n", "unit.cpp", 12, "a");
    ForwardToVsyslog(LOG_INFO, "%s %d", "varargs", 3);
    __syslog_chk(LOG_WARNING, 1, "checked %04X", 0x0D00);

    EXPECT_THAT(Log(), ElementsAre(Line(LOG_ERR, "unit.cpp:12 plain [a]\n"),
                                   Line(LOG_INFO, "varargs 3"), Line(LOG_WARNING, "checked 0D00")));
}

}  // namespace
