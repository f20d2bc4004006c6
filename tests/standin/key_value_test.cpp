// Key/value files: refusals that write nothing, edits that keep every other
// line, atomic replacement, and no update lost between concurrent writers.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "dot_files.h"
#include "parsers.h"
#include "standin_root.h"

namespace {

// Drives TLIBCFileSetKeyValue and TLIBCFileRemoveKey on a map file in the test root and compares
// the file's whole text after each call, so lines that should not change are checked too. Several
// tests also compare inodes: a write renames a new file into place and changes the inode, while a
// refused or needless call must leave it as it was. The last two tests fork real processes,
// because the lock between writers and a kill in the middle of a write need a second process to
// show their effect.
class KeyValueTest : public StandinTest {
protected:
    std::string MapPath() { return root().Path("service_volume.map"); }
    std::string Map() { return root().ReadFile("service_volume.map"); }
};

// A new key goes to the end and a known key keeps its place: smb is still first after it is set
// again. An empty value is stored as "empty=", which is not the same as removing the key.
TEST_F(KeyValueTest, CreatesSetsAndReplacesKeys) {
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "smb", "uuid-1", 0), 0);
    EXPECT_EQ(Map(), "smb=uuid-1\n");
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "nfs", "uuid-2", 0), 0);
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "smb", "uuid-3", 0), 0);
    EXPECT_EQ(Map(), "smb=uuid-3\nnfs=uuid-2\n");
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "empty", "", 0), 0);
    EXPECT_EQ(Map(), "smb=uuid-3\nnfs=uuid-2\nempty=\n");
}

TEST_F(KeyValueTest, KeepsOtherLinesAsWrittenAndDropsLaterDuplicates) {
    // The text ends without a newline; the rewritten file gets one.
    root().WriteFile("service_volume.map",
                     "# kept\nsmb=old\n spaced key = v \nno equals sign\nsmb=dup\nlast=1");
    // The first smb line takes the new value where it stands and the later one is dropped, so one
    // line is left for the key.
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "smb", "new", 0), 0);
    EXPECT_EQ(Map(), "# kept\nsmb=new\n spaced key = v \nno equals sign\nlast=1\n");
    // Everything before the '=' is the key, spaces included. Everything after it is the value, so
    // " v " with its spaces gives way to "w".
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), " spaced key ", "w", 0), 0);
    EXPECT_EQ(Map(), "# kept\nsmb=new\n spaced key =w\nno equals sign\nlast=1\n");
}

// Removal takes both lines of the key, the first and the duplicate; if only the first went, the
// old duplicate a=3 would become the key's value.
TEST_F(KeyValueTest, RemovesEveryLineOfTheKey) {
    root().WriteFile("service_volume.map", "a=1\nb=2\na=3\n");
    ASSERT_EQ(TLIBCFileRemoveKey(MapPath().c_str(), "a"), 0);
    EXPECT_EQ(Map(), "b=2\n");
}

// Volume maps key services and packages by name: "photo" is not "photoalbum".
TEST_F(KeyValueTest, AKeyThatBeginsAnotherIsMatchedWhole) {
    // The key has a longer neighbour and a shorter one, so a comparison by prefix in either
    // direction would change a wrong line.
    root().WriteFile("service_volume.map", "photoalbum=uuid-1\nphoto=uuid-2\nphot=uuid-3\n");
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "photo", "uuid-4", 0), 0);
    EXPECT_EQ(Map(), "photoalbum=uuid-1\nphoto=uuid-4\nphot=uuid-3\n");
    ASSERT_EQ(TLIBCFileRemoveKey(MapPath().c_str(), "photo"), 0);
    EXPECT_EQ(Map(), "photoalbum=uuid-1\nphot=uuid-3\n");
}

TEST_F(KeyValueTest, RemovingAnAbsentKeySucceedsAndWritesNothing) {
    root().WriteFile("service_volume.map", "b=2\n");
    const struct stat before = root().Stat("service_volume.map");
    EXPECT_EQ(TLIBCFileRemoveKey(MapPath().c_str(), "a"), 0);
    const struct stat after = root().Stat("service_volume.map");
    // The same inode shows that the file was not replaced, which equal text alone would not show.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Map(), "b=2\n");

    // Removing a key from a file that does not exist also succeeds, and must not create the file.
    const std::string missing = root().Path("package_volume.map");
    EXPECT_EQ(TLIBCFileRemoveKey(missing.c_str(), "a"), 0);
    EXPECT_FALSE(root().Exists("package_volume.map"));
}

// The first call creates the file and the second finds the value already there. Rewriting it would
// give the same text, so only the inode tells the two behaviours apart.
TEST_F(KeyValueTest, SettingTheSameValueAgainWritesNothing) {
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "a", "1", 0), 0);
    const ino_t inode = root().Stat("service_volume.map").st_ino;
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "a", "1", 0), 0);
    EXPECT_EQ(root().Stat("service_volume.map").st_ino, inode);
}

// The value "ok" marks the cases in which the key is at fault; the test relies on it to decide
// whether removal is tried as well.
struct RefusalCase {
    const char *name;
    const char *key;
    const char *value;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class KeyValueRefusalTest : public KeyValueTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(KeyValueRefusalTest, RefusesAndLeavesTheFileAlone) {
    const RefusalCase &c = GetParam();
    root().WriteFile("service_volume.map", "a=1\n");
    const struct stat before = root().Stat("service_volume.map");
    EXPECT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), c.key, c.value, 0), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    // A key that cannot be set cannot be removed either. Cases with a bad value are left out since
    // their key "a" is valid, and the null key is left out here too.
    if (c.value != nullptr && c.key != nullptr && std::string(c.value) == "ok") {
        EXPECT_EQ(TLIBCFileRemoveKey(MapPath().c_str(), c.key), -1);
        EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
    }
    EXPECT_EQ(Map(), "a=1\n");
    EXPECT_EQ(root().Stat("service_volume.map").st_ino, before.st_ino);
    // A successful write leaves the lock file in this folder. Its absence shows that the arguments
    // are refused before the lock is taken.
    EXPECT_EQ(root().List(""), (Lines{"hooks", "initjobs", "service_volume.map", "services"}));
}

// The file is read line by line, so the value "1\nb=2" would add an entry for b, and the key "a=b"
// would read back as the key a.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueRefusalTest,
    testing::Values(RefusalCase{"EmptyKey", "", "ok"}, RefusalCase{"KeyWithEquals", "a=b", "ok"},
                    RefusalCase{"KeyWithNewline", "a\nb=c", "ok"},
                    RefusalCase{"KeyWithCarriageReturn", "a\r", "ok"},
                    RefusalCase{"ValueWithNewline", "a", "1\nb=2"},
                    RefusalCase{"ValueWithCarriageReturn", "a", "1\r"},
                    RefusalCase{"NullKey", nullptr, "ok"}, RefusalCase{"NullValue", "a", nullptr}),
    [](const testing::TestParamInfo<RefusalCase> &param) { return param.param.name; });

TEST_F(KeyValueTest, RefusesANullOrEmptyPath) {
    EXPECT_EQ(TLIBCFileSetKeyValue(nullptr, "a", "1", 0), -1);
    EXPECT_EQ(TLIBCFileSetKeyValue("", "a", "1", 0), -1);
    EXPECT_EQ(TLIBCFileRemoveKey(nullptr, "a"), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
}

// The folders on the way are not made for the caller; the write fails with 0x0D03.
TEST_F(KeyValueTest, AMissingFolderIsAFailure) {
    const std::string path = root().Path("no/such/folder.map");
    EXPECT_EQ(TLIBCFileSetKeyValue(path.c_str(), "a", "1", 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D03);
}

TEST_F(KeyValueTest, EveryWriteReplacesTheFileAndLeavesNoTemporaryBehind) {
    root().WriteFile("service_volume.map", "a=1\n");
    // The replacement is a new file, so the old file's mode has to be carried over to it. 0640 is
    // checked again after each write.
    chmod(MapPath().c_str(), 0640);
    ino_t inode = root().Stat("service_volume.map").st_ino;
    for (int i = 0; i < 5; ++i) {
        // The values run from 2 to 6 and the file starts with 1, so every round changes something.
        // An unchanged value would write nothing and keep the inode.
        ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "a", std::to_string(i + 2).c_str(), 0),
                  0);
        const struct stat now = root().Stat("service_volume.map");
        EXPECT_NE(now.st_ino, inode) << "a new file renamed into place, not an edit in place";
        EXPECT_EQ(now.st_mode & 0777, 0640u);
        inode = now.st_ino;
    }
    // The lock file is the one name that is added; it stays after the writes, while temporary
    // files must be gone.
    EXPECT_EQ(root().List(""), (Lines{tesk::standin::kWriteLockFile, "hooks", "initjobs",
                                      "service_volume.map", "services"}));
}

// A key/value file is named by its caller's full path. A link there (which
// only the owner of its folder can place) is kept, and the file it points to
// is changed, as an editor changes it; the lock beside that file is never a
// link followed.
TEST_F(KeyValueTest, AWriteThroughALinkReplacesTheLinksTarget) {
    namespace fs = std::filesystem;
    fs::create_directory(root().Path("real"));
    root().WriteFile("real/volumes.map", "a=1\n");
    fs::create_symlink("real/volumes.map", MapPath());  // relative to the link's folder

    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "b", "2", 0), 0);
    // symlink_status looks at the link itself and not at its target. Renaming the new file onto
    // the given path would have replaced the link with a plain file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(MapPath())));
    EXPECT_EQ(root().ReadFile("real/volumes.map"), "a=1\nb=2\n");
    ASSERT_EQ(TLIBCFileRemoveKey(MapPath().c_str(), "a"), 0);
    EXPECT_EQ(root().ReadFile("real/volumes.map"), "b=2\n");

    fs::remove(root().Path("real/volumes.map"));  // now dangling: the target is made
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "c", "3", 0), 0);
    EXPECT_EQ(root().ReadFile("real/volumes.map"), "c=3\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(MapPath())));
}

TEST_F(KeyValueTest, ALinkLoopOrALinkedLockFails) {
    namespace fs = std::filesystem;
    // The link points to itself, so no target can ever be found.
    fs::create_symlink(MapPath(), MapPath());
    EXPECT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "a", "1", 0), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D03);
    // The loop has to go first, so that the next failure can only come from the lock.
    fs::remove(MapPath());

    const std::string victim = root().Path("victim");
    // The lock's name is now a link to a file that does not exist. Opening it with creation and
    // following the link would make that file.
    fs::create_symlink(victim, root().Path(tesk::standin::kWriteLockFile));
    EXPECT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "a", "1", 0), -1);
    // This failure has its own code, 0x0D0A, and the map is not written without the lock.
    EXPECT_EQ(TLIBCErrGet(), 0x0D0A);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_FALSE(root().Exists("service_volume.map"));
}

// Several processes set keys of their own in one file at once: every key of
// every writer is there at the end.
TEST_F(KeyValueTest, ConcurrentWritersLoseNothing) {
    // 6 writers with 40 keys each make 240 lines. The keys, from "w0k0" to "w5k39", never repeat,
    // so a missing one is a lost update.
    constexpr int kWriters = 6;
    constexpr int kKeysEach = 40;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int k = 0; k < kKeysEach; ++k) {
                const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(k);
                // Each call reads the whole file, edits it and replaces it. Without a lock around
                // all three steps, two writers could start from the same text, and the later
                // rename would drop the other's key.
                failures += TLIBCFileSetKeyValue(MapPath().c_str(), key.c_str(), "v", 0) != 0;
            }
            // _exit ends the child at once, without the exit handlers and static destructors it
            // inherited from the test process. Its status is how failures reach the parent.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    // All writers must have ended before the map is read, otherwise keys still on their way would
    // look lost.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto parsed = tesk::standin::ParseKeyValue(Map());
    const auto &file = std::get<tesk::standin::KeyValueFile>(parsed);
    // The line count also catches a key written twice, which the lookups below would not notice.
    EXPECT_EQ(file.lines.size(), static_cast<std::size_t>(kWriters * kKeysEach));
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int k = 0; k < kKeysEach; ++k) {
            const std::string key = "w" + std::to_string(writer) + "k" + std::to_string(k);
            EXPECT_EQ(tesk::standin::KeyValueGet(file, key), "v") << key;
        }
    }
}

// A writer killed at random moments while it flips a map file and a service
// file between two versions of different sizes: after every kill each file is
// one of its versions, whole.
TEST_F(KeyValueTest, AKilledWriterLeavesTheOldOrTheNewFile) {
    // In the map the two versions are 8 and 3003 bytes long, so a partly written or mixed file
    // matches neither.
    const std::string shortValue = "short";
    const std::string longValue(3000, 'L');
    Lines longList;
    for (int i = 0; i < 300; ++i) {
        longList.push_back("share number " + std::to_string(i));
    }
    const ListOwner shortShares(MakeList({"Public"}));
    const ListOwner longShares(MakeList(longList));
    // The hand-written file serves as the short version. Setting the list back to Public must
    // restore exactly this text, comment included, for the comparison below to hold.
    root().WriteService("smb", "# hand-written\n[share]\nPublic\n");
    const std::string shortService = root().ReadService("smb");
    // The long version is produced by the library itself, so the expected text has exactly the
    // form the child will write.
    ASSERT_EQ(TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE, longShares.get()), 0);
    const std::string longService = root().ReadService("smb");
    ASSERT_EQ(TLIBCFileSetKeyValue(MapPath().c_str(), "k", shortValue.c_str(), 0), 0);

    // The fixed seed repeats the same series of delays on each run, though where in a write the
    // kill lands still depends on scheduling.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no end of its own; only the kill below stops the child.
            for (int i = 0;; ++i) {
                const bool toLong = i % 2 == 0;
                TLIBCFileSetKeyValue(MapPath().c_str(), "k",
                                     (toLong ? longValue : shortValue).c_str(), 0);
                // The service file gets the short version when the map gets the long one. The
                // files start the other way round, so the first pass already changes both.
                TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE,
                                      (toLong ? shortShares : longShares).get());
            }
        }
        // The delay is between 0 and 4999 microseconds, so some kills may come before the first
        // write and others after many.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        kill(pid, SIGKILL);
        int status = 0;
        // Once the child is reaped nothing writes any more, so the files read next are exactly
        // what the kill left. The next round starts from them.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        const std::string text = Map();
        ASSERT_TRUE(text == "k=" + shortValue + "\n" || text == "k=" + longValue + "\n")
            << "round " << round << ": " << text.size() << " bytes";
        const std::string service = root().ReadService("smb");
        ASSERT_TRUE(service == shortService || service == longService)
            << "round " << round << ": " << service.size() << " bytes";
    }
}

}  // namespace
