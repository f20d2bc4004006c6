// The registry read back from hand-written service files, edits that keep
// what a person wrote, refused names and entries, and reads that always see
// the file as it is now.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "dot_files.h"
#include "standin_root.h"

namespace {

constexpr const char *kFullService =
    "# the file service\n"
    "[service]\n"
    "supported = yes\n"
    "status = 8\n"
    "runkey = 3\n"
    "override = yes\n"
    "\n"
    "[attributes]\n"
    "ip_sensitive = yes\n"
    "is_application=no\n"
    "  description   =   two words  \n"
    "empty =\n"
    "\n"
    "[hooks]\n"
    "restart = hooks/smb\n"
    "reload = /usr/local/sbin/smb-reload\n"
    "\n"
    "[volume]\n"
    "/mnt/vol1\n"
    "[share]\n"
    "# shares in use\n"
    "Public\n"
    "My Share = odd but legal\n"
    "[upstart_job]\n"
    "smbd\n"
    "nmbd\n"
    "[pause_reason]\n"
    "ErrNetService\n"
    "[depend]\n"
    "network\n";

class RegistryTest : public StandinTest {
protected:
    static Lines InfoGet(const char *name, int category, const Lines &existing = {}) {
        ListOwner list(MakeList(existing));
        EXPECT_EQ(TLIBServicecfgInfoGet(name, category, list.handle()), 0);
        return Entries(list.get());
    }
    static std::string StrGet(const char *name, const char *key) {
        char buffer[32] = {};
        const int result = TLIBServicecfgStrGet(name, key, buffer, sizeof buffer);
        return result == 1 ? buffer : "<" + std::to_string(result) + ">";
    }
};

TEST_F(RegistryTest, ReadsEveryPartOfAServiceFile) {
    root().WriteService("smb", kFullService);
    EXPECT_EQ(TLIBServiceIsSupport("smb"), 1);
    int value = -1;
    ASSERT_EQ(TLIBServiceStatusGet("smb", &value), 0);
    EXPECT_EQ(value, 8);
    ASSERT_EQ(TLIBServicecfgRunKeyGet("smb", &value), 0);
    EXPECT_EQ(value, 3);

    EXPECT_EQ(StrGet("smb", "ip_sensitive"), "yes");
    EXPECT_EQ(StrGet("smb", "is_application"), "no");
    EXPECT_EQ(StrGet("smb", "description"), "two words");
    EXPECT_EQ(StrGet("smb", "empty"), "");
    EXPECT_EQ(StrGet("smb", "is_package"), "<0>");  // absent: 0, not a failure

    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_VOLUME), Lines{"/mnt/vol1"});
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_SHARE), (Lines{"Public", "My Share = odd but legal"}));
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_UPSTART_JOB), (Lines{"smbd", "nmbd"}));
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_PAUSE_REASON), Lines{"ErrNetService"});
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_DEPEND), Lines{"network"});
    EXPECT_EQ(TLIBServicecfgInfoFind("smb", "Public", TLIB_SERVICECFG_SHARE), 1);
    EXPECT_EQ(TLIBServicecfgInfoFind("smb", "public", TLIB_SERVICECFG_SHARE), 0);

    char hook[1024] = {};
    EXPECT_EQ(TLIBServicecfgActionHookGet("smb", 2, hook, sizeof hook), 1);
    // The hook names its service, then the program (a relative one from the root).
    EXPECT_EQ(std::string(hook), "smb\t" + root().Path("hooks/smb"));
    EXPECT_EQ(TLIBServicecfgActionHookGet("smb", 3, hook, sizeof hook), 1);
    EXPECT_STREQ(hook, "smb\t/usr/local/sbin/smb-reload");
    EXPECT_EQ(TLIBServicecfgActionHookGet("smb", 5, hook, sizeof hook), 0);
    EXPECT_STREQ(hook, "");
}

TEST_F(RegistryTest, AnEmptyFileGivesTheDefaults) {
    root().WriteService("bare", "");
    EXPECT_EQ(TLIBServiceIsSupport("bare"), 1);
    int value = -1;
    ASSERT_EQ(TLIBServiceStatusGet("bare", &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(TLIBServicecfgRunKeyGet("bare", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(InfoGet("bare", TLIB_SERVICECFG_DEPEND), Lines{});
}

TEST_F(RegistryTest, InfoGetAppendsAfterTheCallersEntries) {
    root().WriteService("smb", kFullService);
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_UPSTART_JOB, {"mine"}),
              (Lines{"mine", "smbd", "nmbd"}));
}

TEST_F(RegistryTest, EnumListsServicesSortedByName) {
    for (const char *name : {"web", "Backup", "afp", "nfs server"}) {
        root().WriteService(name, "");
    }
    root().WriteService(".smb.tmp.abc123", "");  // the registry's own dot files
    std::filesystem::create_directory(root().Path("services/folder"));
    ListOwner list(MakeList({"kept"}));
    ASSERT_EQ(TLIBServiceEnum(list.handle()), 0);
    EXPECT_EQ(Entries(list.get()), (Lines{"kept", "Backup", "afp", "nfs server", "web"}));
}

// The sort compares names a word at a time before their bytes: names that
// share their first eight bytes, names shorter or exactly as long, one the
// start of another, and bytes above 0x7f must still come in byte order.
TEST_F(RegistryTest, EnumSortsNamesInByteOrderWhateverTheirLengthAndBytes) {
    const Lines sorted{
        "Svc",       "svc",       "svc1",          "svc10",           "svc10000",
        "svc100000", "svc100001", "svc10000\x80x", "svc1000\xc3\xa9", "\xe2\x82\xac-euro"};
    // Made neither in order nor in reverse: a folder that lists them in the
    // order made, or newest first, lists them out of order.
    for (const std::size_t index : {5, 2, 7, 0, 9, 4, 1, 8, 3, 6}) {
        root().WriteService(sorted[index], "");
    }
    ListOwner list(MakeList({}));
    ASSERT_EQ(TLIBServiceEnum(list.handle()), 0);
    EXPECT_EQ(Entries(list.get()), sorted);
}

// The listing is sorted in the caller's list itself: a list searched before
// must still find every entry at the index it ends up at.
TEST_F(RegistryTest, EnumIntoASearchedListFindsEveryEntryWhereItIs) {
    // Made in order, so that a folder listing them newest first gives them
    // out of order.
    for (const char *name : {"afp", "dns", "ftp", "nfs", "web"}) {
        root().WriteService(name, "");
    }
    ListOwner list(MakeList({"kept", "web"}));
    ASSERT_EQ(TLIBCSzListFind(list.get(), "kept"), 0);
    ASSERT_EQ(TLIBServiceEnum(list.handle()), 0);
    ASSERT_EQ(Entries(list.get()), (Lines{"kept", "web", "afp", "dns", "ftp", "nfs", "web"}));
    EXPECT_EQ(TLIBCSzListFind(list.get(), "afp"), 2);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "ftp"), 4);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "nfs"), 5);
    EXPECT_EQ(TLIBCSzListFind(list.get(), "web"), 1);
}

TEST_F(RegistryTest, EnumWithoutAServicesFolderFails) {
    std::filesystem::remove(root().Path("services"));
    ListOwner list(MakeList({}));
    EXPECT_EQ(TLIBServiceEnum(list.handle()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
}

TEST_F(RegistryTest, UnknownServiceFailsWithItsOwnCode) {
    int value = 0;
    EXPECT_EQ(TLIBServiceStatusGet("ghost", &value), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D02);
    EXPECT_EQ(TLIBServiceIsSupport("ghost"), 0);
    EXPECT_EQ(TLIBServicePause("ghost"), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D02);
    EXPECT_EQ(TLIBServicecfgRunKeySet("ghost", 3), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D02);
    // Nothing for the name: at most the folder's one lock file.
    EXPECT_EQ(root().List("services"), Lines{tesk::standin::kWriteLockFile});
}

TEST_F(RegistryTest, AValueThatDoesNotFitIsNeverCut) {
    root().WriteService("a", "[attributes]\nfits = " + std::string(31, 'x') +
                                 "\nlong = " + std::string(32, 'y') + "\n");
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(TLIBServicecfgStrGet("a", "fits", buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), std::string(31, 'x'));
    EXPECT_EQ(TLIBServicecfgStrGet("a", "long", buffer, sizeof buffer), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D07);
    EXPECT_STREQ(buffer, "");
}

TEST_F(RegistryTest, ListWritesKeepCommentsAndEverythingElse) {
    root().WriteService("smb", kFullService);
    ListOwner shares(MakeList({"Public", "Renamed"}));
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, shares.get()), 0);
    std::string expected = kFullService;
    const std::string oldShares = "# shares in use\nPublic\nMy Share = odd but legal\n";
    expected.replace(expected.find(oldShares), oldShares.size(),
                     "# shares in use\nPublic\nRenamed\n");
    EXPECT_EQ(root().ReadService("smb"), expected);
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_SHARE), (Lines{"Public", "Renamed"}));

    ListOwner none(MakeList({}));
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_DEPEND, none.get()), 0);
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_DEPEND), Lines{});
    ListOwner jobs(MakeList({"first", "second"}));
    root().WriteService("bare", "");
    ASSERT_EQ(TLIBServicecfgInfoSet("bare", TLIB_SERVICECFG_UPSTART_JOB, jobs.get()), 0);
    EXPECT_EQ(root().ReadService("bare"), "[upstart_job]\nfirst\nsecond\n");
}

TEST_F(RegistryTest, AnUnchangedListIsNotWritten) {
    root().WriteService("smb", kFullService);
    const ino_t inode = root().Stat("services/smb").st_ino;
    ListOwner jobs(MakeList({"smbd", "nmbd"}));
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_UPSTART_JOB, jobs.get()), 0);
    EXPECT_EQ(root().Stat("services/smb").st_ino, inode);
}

// A write replaces the list exactly as given (order and repeats kept) when
// this thread has no read of that list remembered: its last list read was of
// another list, or it read none.
TEST_F(RegistryTest, AWriteWithoutARememberedReadReplacesTheListAsItIsNow) {
    root().WriteService("smb", "# shares\n[share]\nA\nB\n[depend]\nnet\n");
    ListOwner read(MakeList({}));
    ASSERT_EQ(TLIBServicecfgInfoGet("smb", TLIB_SERVICECFG_SHARE, read.handle()), 0);
    ASSERT_EQ(TLIBServicecfgInfoGet("smb", TLIB_SERVICECFG_DEPEND, read.handle()), 0);
    std::thread other([]() {
        ListOwner theirs(MakeList({"A", "B", "C"}));
        ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, theirs.get()), 0);
    });
    other.join();
    ListOwner written(MakeList({"X", "B", "X"}));
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, written.get()), 0);
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_SHARE), (Lines{"X", "B", "X"}));
    EXPECT_EQ(root().ReadService("smb"), "# shares\n[share]\nX\nB\nX\n[depend]\nnet\n");
}

// Compare-and-set: a write back of the list this thread read last is
// refused when another writer changed the list since, and changes nothing;
// the thread's own successful write is its new remembered read.
TEST_F(RegistryTest, AWriteBackOverAnotherWritersChangeIsRefused) {
    const std::string before = "[share]\nA\nB\n";
    root().WriteService("smb", before);
    ListOwner mine(MakeList({}));
    ASSERT_EQ(TLIBServicecfgInfoGet("smb", TLIB_SERVICECFG_SHARE, mine.handle()), 0);
    ListOwner step(MakeList({"A", "B", "mine"}));
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, step.get()), 0)
        << "a write over what this thread read";
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, step.get()), 0)
        << "its own write is what it read now";

    std::thread([]() {
        ListOwner theirs(MakeList({"theirs"}));
        ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, theirs.get()), 0);
    }).join();
    const std::string theirs = root().ReadService("smb");
    ListOwner again(MakeList({"A", "B", "mine", "more"}));
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, again.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D0C);
    EXPECT_EQ(root().ReadService("smb"), theirs);
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, again.get()), -1)
        << "a refusal leaves the remembered read as it was";
    ListOwner same(MakeList({"theirs"}));
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, same.get()), 0)
        << "a write of what the list holds loses nothing";

    ListOwner reread(MakeList({}));
    ASSERT_EQ(TLIBServicecfgInfoGet("smb", TLIB_SERVICECFG_SHARE, reread.handle()), 0);
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, again.get()), 0);
    EXPECT_EQ(InfoGet("smb", TLIB_SERVICECFG_SHARE), (Lines{"A", "B", "mine", "more"}));
    EXPECT_EQ(root().JournalEntries(), (std::vector<Lines>{{"list", "smb", "share"},
                                                           {"list", "smb", "share"},
                                                           {"list", "smb", "share"},
                                                           {"list-changed", "smb", "share"},
                                                           {"list-changed", "smb", "share"},
                                                           {"list", "smb", "share"},
                                                           {"list", "smb", "share"}}));
}

class EntryRefusalTest : public RegistryTest, public testing::WithParamInterface<const char *> {};

TEST_P(EntryRefusalTest, AnEntryThatWouldNotReadBackIsRefused) {
    root().WriteService("smb", kFullService);
    ListOwner shares(MakeList({"Public", GetParam()}));
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, shares.get()), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(TLIBServicePauseByReason("smb", GetParam()), -1);
    EXPECT_EQ(root().ReadService("smb"), kFullService);
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryRefusalTest,
                         testing::Values("", " leading", "trailing ", "\ttab", "#comment",
                                         "[section]", "two\nlines", "carriage\rreturn", "bell\a"));

TEST_F(RegistryTest, BadCategoriesAndNullArgumentsFail) {
    root().WriteService("smb", kFullService);
    ListOwner list(MakeList({}));
    SzList *nullList = nullptr;
    char buffer[32];
    int value = 0;
    EXPECT_EQ(TLIBServicecfgInfoGet("smb", 0x8, list.handle()), -1);
    EXPECT_EQ(TLIBServicecfgInfoGet("smb", 0x3, list.handle()), -1);
    EXPECT_EQ(TLIBServicecfgInfoGet("smb", 0x1, nullptr), -1);
    EXPECT_EQ(TLIBServicecfgInfoGet("smb", 0x1, &nullList), -1);
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", 0x10, list.get()), -1);
    EXPECT_EQ(TLIBServicecfgInfoSet("smb", 0x1, nullptr), -1);
    EXPECT_EQ(TLIBServicecfgInfoFind("smb", nullptr, 0x2), -1);
    EXPECT_EQ(TLIBServicecfgInfoFind("smb", "Public", 0x40), -1);
    EXPECT_EQ(TLIBServicecfgStrGet("smb", nullptr, buffer, 32), -1);
    EXPECT_EQ(TLIBServicecfgStrGet("smb", "ip_sensitive", nullptr, 32), -1);
    EXPECT_EQ(TLIBServicecfgStrGet("smb", "ip_sensitive", buffer, 0), -1);
    EXPECT_EQ(TLIBServiceStatusGet("smb", nullptr), -1);
    EXPECT_EQ(TLIBServicecfgRunKeyGet("smb", nullptr), -1);
    EXPECT_EQ(TLIBServicecfgActionHookGet("smb", 0, buffer, 32), -1);
    EXPECT_EQ(TLIBServicecfgActionHookGet("smb", 7, buffer, 32), -1);
    EXPECT_EQ(TLIBServiceEnum(nullptr), -1);
    EXPECT_EQ(TLIBServiceEnum(&nullList), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(TLIBServiceStatusGet("smb", &value), 0);  // the service itself is fine
    EXPECT_EQ(root().ReadService("smb"), kFullService);
}

// Every call that takes a service name refuses one that could leave the
// registry folder, and touches nothing.
struct NameCall {
    const char *what;
    std::function<int(const char *)> call;
    int failure;
};

std::vector<NameCall> NameCalls() {
    static char buffer[1024];
    static int value;
    return {
        {"IsSupport", [](const char *n) { return TLIBServiceIsSupport(n); }, 0},
        {"StatusGet", [](const char *n) { return TLIBServiceStatusGet(n, &value); }, -1},
        {"Pause", [](const char *n) { return TLIBServicePause(n); }, -1},
        {"Resume", [](const char *n) { return TLIBServiceResume(n); }, -1},
        {"Stop", [](const char *n) { return TLIBServiceStop(n, 1); }, -1},
        {"PauseByReason", [](const char *n) { return TLIBServicePauseByReason(n, "r"); }, -1},
        {"ResumeByReason", [](const char *n) { return TLIBServiceResumeByReason(n, "r"); }, -1},
        {"StrGet", [](const char *n) { return TLIBServicecfgStrGet(n, "k", buffer, 32); }, -1},
        {"InfoGet",
         [](const char *n) {
             ListOwner list(MakeList({}));
             return TLIBServicecfgInfoGet(n, TLIB_SERVICECFG_SHARE, list.handle());
         },
         -1},
        {"InfoSet",
         [](const char *n) {
             ListOwner list(MakeList({"x"}));
             return TLIBServicecfgInfoSet(n, TLIB_SERVICECFG_SHARE, list.get());
         },
         -1},
        {"InfoFind", [](const char *n) { return TLIBServicecfgInfoFind(n, "x", 2); }, -1},
        {"RunKeyGet", [](const char *n) { return TLIBServicecfgRunKeyGet(n, &value); }, -1},
        {"RunKeySet", [](const char *n) { return TLIBServicecfgRunKeySet(n, 3); }, -1},
        {"ActionHookGet",
         [](const char *n) { return TLIBServicecfgActionHookGet(n, 2, buffer, 1024); }, -1},
        {"RestartLockTake", [](const char *n) { return ServiceRestartLockCtl(n, 1); }, -1},
        {"RestartLockGiveBack", [](const char *n) { return ServiceRestartLockCtl(n, -1); }, -1},
        {"SetOverride", [](const char *n) { return ServiceSetOverride(n, 1); }, -1},
        {"InitJobRestart",
         [](const char *n) {
             ListOwner jobs(MakeList({n == nullptr ? "" : n}));
             return n == nullptr ? ServicecfgInitJobRestart(nullptr, 0)
                                 : ServicecfgInitJobRestart(jobs.get(), 0);
         },
         -1},
    };
}

class NameRefusalTest : public RegistryTest, public testing::WithParamInterface<std::string> {};

TEST_P(NameRefusalTest, EveryCallRefusesTheName) {
    // Files a name could reach if it were let through.
    root().WriteFile("victim", "[service]\nstatus = 1\n");
    root().WriteService("a", "[service]\nstatus = 1\n");
    std::filesystem::create_directory(root().Path("services/sub"));
    const std::string before = root().ReadFile("victim");
    for (const NameCall &call : NameCalls()) {
        TLIBCErrSetEx(0, "", 0);
        EXPECT_EQ(call.call(GetParam().c_str()), call.failure) << call.what;
        EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS) << call.what;
    }
    EXPECT_EQ(root().ReadFile("victim"), before);
    EXPECT_EQ(root().ReadService("a"), "[service]\nstatus = 1\n");
    EXPECT_FALSE(root().Exists("locks/../victim.lock"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameRefusalTest,
                         testing::Values("", ".", "..", "../victim", "sub/a", "/etc/passwd",
                                         ".hidden", "new\nline", "tab\tname", "del\x7f",
                                         std::string(256, 'n')));

TEST_F(RegistryTest, NullNamesAreRefusedByEveryCall) {
    for (const NameCall &call : NameCalls()) {
        TLIBCErrSetEx(0, "", 0);
        EXPECT_EQ(call.call(nullptr), call.failure) << call.what;
        EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS) << call.what;
    }
}

TEST_F(RegistryTest, ANameOf255BytesIsAccepted) {
    const std::string name(255, 'n');
    root().WriteService(name, "[service]\nstatus = 1\n");
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &status), 0);
    EXPECT_EQ(status, 1);
}

struct MalformedCase {
    const char *name;
    const char *text;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const MalformedCase &c, std::ostream *out) { *out << c.name; }

class MalformedServiceTest : public RegistryTest,
                             public testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedServiceTest, FailsEveryCallAndIsNeverOverwritten) {
    root().WriteService("bad", GetParam().text);
    int value = 0;
    EXPECT_EQ(TLIBServiceStatusGet("bad", &value), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
    EXPECT_EQ(TLIBServiceIsSupport("bad"), 0);
    EXPECT_EQ(TLIBServicecfgRunKeySet("bad", 3), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
    EXPECT_EQ(TLIBServicePause("bad"), -1);
    EXPECT_EQ(root().ReadService("bad"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedServiceTest,
    testing::Values(MalformedCase{"EntryBeforeSection", "status = 1\n"},
                    MalformedCase{"UnknownSection", "[servce]\nstatus = 1\n"},
                    MalformedCase{"UnknownKey", "[service]\nstatuss = 1\n"},
                    MalformedCase{"NotANumber", "[service]\nstatus = one\n"},
                    MalformedCase{"NumberWithTail", "[service]\nrunkey = 3x\n"},
                    MalformedCase{"NotYesOrNo", "[service]\nsupported = Yes\n"},
                    MalformedCase{"KeyTwice", "[service]\nstatus = 1\nstatus = 2\n"},
                    MalformedCase{"SectionTwice", "[share]\na\n[share]\nb\n"},
                    MalformedCase{"NoEquals", "[attributes]\nip_sensitive\n"},
                    MalformedCase{"UnknownHook", "[hooks]\nexplode = /bin/true\n"},
                    MalformedCase{"EmptyHook", "[hooks]\nrestart =\n"},
                    MalformedCase{"BrokenHeader", "[service\nstatus = 1\n"},
                    MalformedCase{"EmptyHeader", "[ ]\n"},
                    MalformedCase{"ControlByte", "[service]\nstatus = 1\x01\n"}),
    [](const testing::TestParamInfo<MalformedCase> &param) { return param.param.name; });

TEST_F(RegistryTest, CrlfFilesRead) {
    root().WriteService("dos", "[service]\r\nstatus = 1\r\n[share]\r\nPublic\r\n");
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("dos", &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(InfoGet("dos", TLIB_SERVICECFG_SHARE), Lines{"Public"});
}

// Rewrites of the same size, in place and by rename, one right after the
// other: each read must see the file as it is now, whatever the cache holds.
TEST_F(RegistryTest, ReadsSeeEveryChangeBetweenCalls) {
    for (int i = 0; i < 50; ++i) {
        const std::string status = std::to_string(i % 10);
        const std::string text = "[service]\nstatus = " + status + "\n";
        if (i % 2 == 0) {
            root().WriteService("a", text);  // truncate and rewrite the same inode
        } else {
            root().WriteFile("services/.a.new", text);
            std::filesystem::rename(root().Path("services/.a.new"), root().Path("services/a"));
        }
        int read = -1;
        ASSERT_EQ(TLIBServiceStatusGet("a", &read), 0);
        ASSERT_EQ(read, i % 10) << "round " << i;
    }
}

// The stand-in's own write is what the next read finds without reading the
// file again; another writer right after it, well within one tick of the
// file system's clock, must still be seen, however it writes.
TEST_F(RegistryTest, AnotherWriterRightAfterOurWriteIsSeen) {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const struct {
        const char *how;
        std::function<void(StandinRoot &, const std::string &)> write;
    } kWriters[] = {
        {"in place", [](StandinRoot &r, const std::string &text) { r.WriteService("a", text); }},
        {"in place, times set back",
         [&old](StandinRoot &r, const std::string &text) {
             r.WriteService("a", text);
             ASSERT_EQ(utimensat(AT_FDCWD, r.Path("services/a").c_str(), old, 0), 0);
         }},
        {"by rename",
         [](StandinRoot &r, const std::string &text) {
             r.WriteFile("services/.a.new", text);
             std::filesystem::rename(r.Path("services/.a.new"), r.Path("services/a"));
         }},
    };
    root().WriteService("a", "[service]\nrunkey = 1\n");
    for (const auto &writer : kWriters) {
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(TLIBServicecfgRunKeySet("a", 4), 0);
            int runkey = -1;
            ASSERT_EQ(TLIBServicecfgRunKeyGet("a", &runkey), 0);  // our own write, as written
            ASSERT_EQ(runkey, 4);
            writer.write(root(), "[service]\nrunkey = 7\n");  // the same size
            ASSERT_EQ(TLIBServicecfgRunKeyGet("a", &runkey), 0);
            ASSERT_EQ(runkey, 7) << writer.how << ", round " << round;
        }
    }
}

// A write reads its file again under the file's lock, where one stat may
// prove that the thread's last read still holds: a change since that read
// that only the change time shows (same inode and size, modification time set
// back), or a rename of a file of the same size and times, is kept by the
// write, never written over with the text read before it.
TEST_F(RegistryTest, AWriteKeepsAChangeMadeSinceItsServiceWasRead) {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const auto age = [&](const std::string &path) {
        ASSERT_EQ(utimensat(AT_FDCWD, root().Path(path).c_str(), old, 0), 0);
    };
    const struct {
        const char *how;
        std::function<void()> change;
    } kChanges[] = {
        {"in place",
         [&] {
             root().WriteService("a", "[service]\nstatus = 2\n");
             age("services/a");
         }},
        {"by rename",
         [&] {
             root().WriteFile("services/.new", "[service]\nstatus = 2\n");
             age("services/.new");
             std::filesystem::rename(root().Path("services/.new"), root().Path("services/a"));
         }},
    };
    for (const auto &c : kChanges) {
        root().WriteService("a", "[service]\nstatus = 1\n");
        age("services/a");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the change time settles
        int status = 0;
        ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
        ASSERT_EQ(status, 1);
        c.change();
        ASSERT_EQ(TLIBServicecfgRunKeySet("a", 4), 0);
        EXPECT_EQ(root().ReadService("a"), "[service]\nstatus = 2\nrunkey = 4\n") << c.how;
    }
}

TEST_F(RegistryTest, AnOldFileRewrittenInPlaceWithTheSameSizeIsReadAgain) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    // Age the file so that the cache trusts it, then read it into the cache.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, root().Path("services/a").c_str(), old, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the change time settles
    int status = 0;
    ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
    ASSERT_EQ(status, 1);
    ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);

    // Same size, same inode, and the modification time set back: only the
    // change time tells.
    root().WriteService("a", "[service]\nstatus = 2\n");
    ASSERT_EQ(utimensat(AT_FDCWD, root().Path("services/a").c_str(), old, 0), 0);
    ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
    EXPECT_EQ(status, 2);
}

// A settled version is answered from the reading thread's last record or,
// once the file was read twice, from the cache all threads share. Wherever it
// is kept, a change that only the change time shows (same inode and size,
// modification time set back), or a rename of a file of the same size and
// times, must be read again.
TEST_F(RegistryTest, AnOldFileChangedIsReadAgainWhereverItsVersionIsKept) {
    const auto status = [](const std::string &name) {
        int value = -1;
        EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &value), 0) << name;
        return value;
    };
    const auto readOld = [&](const std::string &name) { EXPECT_EQ(status(name), 1) << name; };
    const struct {
        const char *where;
        std::function<void(const std::string &)> read;  // leaves the version kept there
    } kKept[] = {
        {"this thread's last record", [&](const std::string &name) { readOld(name); }},
        {"the cache, after a read of another service",
         [&](const std::string &name) {
             readOld(name);
             status("other");
             readOld(name);
             status("other");
         }},
        {"the cache, read first by another thread",
         [&](const std::string &name) {
             std::thread([&]() { readOld(name); }).join();
             readOld(name);
             status("other");
         }},
    };
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const auto age = [&](const std::string &path) {
        ASSERT_EQ(utimensat(AT_FDCWD, root().Path(path).c_str(), old, 0), 0);
    };
    const struct {
        const char *how;
        std::function<void(const std::string &)> change;
    } kChanges[] = {
        {"in place",
         [&](const std::string &name) {
             root().WriteService(name, "[service]\nstatus = 2\n");
             age("services/" + name);
         }},
        {"by rename",
         [&](const std::string &name) {
             root().WriteFile("services/.new", "[service]\nstatus = 2\n");
             age("services/.new");
             std::filesystem::rename(root().Path("services/.new"), root().Path("services/" + name));
         }},
    };
    root().WriteService("other", "[service]\nstatus = 1\n");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(kKept) * std::size(kChanges); ++i) {
        names.push_back("svc" + std::to_string(i));
        root().WriteService(names.back(), "[service]\nstatus = 1\n");
        age("services/" + names.back());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the change times settle
    std::size_t next = 0;
    for (const auto &kept : kKept) {
        for (const auto &change : kChanges) {
            const std::string &name = names[next++];
            kept.read(name);
            change.change(name);
            EXPECT_EQ(status(name), 2) << kept.where << ", changed " << change.how;
        }
    }
}

TEST_F(RegistryTest, WritesAreAtomicReplacementsThatLeaveNoTemporaryBehind) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    ino_t inode = root().Stat("services/a").st_ino;
    for (int runkey = 3; runkey < 6; ++runkey) {
        ASSERT_EQ(TLIBServicecfgRunKeySet("a", runkey), 0);
        const ino_t now = root().Stat("services/a").st_ino;
        EXPECT_NE(now, inode);
        inode = now;
    }
    EXPECT_EQ(root().ReadService("a"), "[service]\nstatus = 1\nrunkey = 5\n");
    EXPECT_EQ(root().List("services"), (Lines{tesk::standin::kWriteLockFile, "a"}));
}

std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// A write keeps the file's mode whatever the process's umask, also one that
// changed after the process's first write (the stand-in reads it once and
// mends a file that came out otherwise).
TEST_F(RegistryTest, AWriteKeepsTheFilesModeWhateverTheUmask) {
    struct Case {
        mode_t mode;
        mode_t umask;
    };
    const Case cases[] = {{0644, 022}, {0600, 022}, {0664, 022}, {0640, 077},
                          {0644, 077}, {0644, 022}, {0755, 0}};
    root().WriteService("a", "[service]\nstatus = 1\n");
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + Octal(c.mode) + " under umask " + Octal(c.umask));
        ASSERT_EQ(chmod(root().Path("services/a").c_str(), c.mode), 0);
        const mode_t before = umask(c.umask);
        for (const int runkey : {3, 4}) {
            ASSERT_EQ(TLIBServicecfgRunKeySet("a", runkey), 0);
            EXPECT_EQ(Octal(root().Stat("services/a").st_mode & 07777), Octal(c.mode));
            int read = 0;
            ASSERT_EQ(TLIBServicecfgRunKeyGet("a", &read), 0);
            EXPECT_EQ(read, runkey);
        }
        umask(before);
    }
}

TEST_F(RegistryTest, RootsSwitchBetweenCalls) {
    root().WriteService("a", "[service]\nstatus = 1\n");
    int status = 0;
    ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
    {
        StandinRoot other;  // points TESK_ROOT elsewhere while it lives
        other.WriteService("a", "[service]\nstatus = 2\n");
        ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
        EXPECT_EQ(status, 2);
    }
    setenv("TESK_ROOT", root().path().c_str(), 1);
    ASSERT_EQ(TLIBServiceStatusGet("a", &status), 0);
    EXPECT_EQ(status, 1);
}

}  // namespace
