// Files planted in the root in place of the stand-in's own: links, FIFOs,
// folders and oversized files are refused, never followed, waited on or
// read whole; and names up to the file-name limit can be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "dot_files.h"
#include "standin_root.h"
#include "tesk_describe.h"
#include "tesksdk.h"

namespace {

namespace fs = std::filesystem;

constexpr int kErrIo = 0x0D03;
constexpr int kErrNotRegularFile = 0x0D0A;
constexpr int kErrFileTooLarge = 0x0D0B;

constexpr const char *kService = "[service]\nstatus = 1\nrunkey = 1\n\n[share]\nPublic\n";
constexpr const char *kSettings = "[pause-all]\nskip-action-service = backup\n";
constexpr const char *kVolumes = "/mnt/vol1 = 5d1c7e0a\n";
constexpr const char *kShares = "Public = /mnt/vol1/Public\n";

class UnsafeFilesTest : public StandinTest {
protected:
    void SetUp() override {
        fs::create_directory(root().Path("elsewhere"));
        root().WriteService("svc", kService);
    }

    // A file outside the stand-in's files, where a followed link would lead.
    std::string Elsewhere(const std::string &name) { return root().Path("elsewhere/" + name); }

    void PlantLink(const std::string &relative, const std::string &target) {
        fs::remove(root().Path(relative));
        fs::create_symlink(target, root().Path(relative));
    }
    void PlantFifo(const std::string &relative) {
        fs::remove(root().Path(relative));
        ASSERT_EQ(mkfifo(root().Path(relative).c_str(), 0644), 0);
    }
    void PlantFolder(const std::string &relative) {
        fs::remove(root().Path(relative));
        fs::create_directory(root().Path(relative));
    }
    // A sparse file: its size costs no memory or disk until it is read.
    void PlantSparse(const std::string &relative, off_t size) {
        const int fd = open(root().Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    bool IsLink(const std::string &relative) {
        return fs::is_symlink(fs::symlink_status(root().Path(relative)));
    }
};

// ---- Reads ------------------------------------------------------------------

struct ReadCase {
    const char *name;
    const char *file;      // the file of the root that is replaced
    const char *contents;  // what it holds as a regular file
    std::function<int()> call;
};

void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }

int ReadStatus() {
    int status = 0;
    return TLIBServiceStatusGet("svc", &status);
}

int StatusOf(const std::string &name) {
    int status = -1;
    EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &status), 0);
    return status;
}

int RunKeyOf(const std::string &name) {
    int runKey = -1;
    EXPECT_EQ(TLIBServicecfgRunKeyGet(name.c_str(), &runKey), 0);
    return runKey;
}

int ReadSetting() {
    ListOwner entries(MakeList({}));
    return TLIBServiceGlobalSettingGet("pause-all", "skip-action-service", entries.handle());
}

int ParseVolume() {
    VolumePath record{};
    return VolumePathParseEx("/mnt/vol1/Public", &record);
}

int EnumShares() {
    ListOwner shares(MakeList({}));
    return TESKShareEnumByMntPath(shares.handle(), "/mnt/vol1");
}

const ReadCase kReadCases[] = {
    {"ServiceFile", "services/svc", kService, ReadStatus},
    {"Settings", "settings.conf", kSettings, ReadSetting},
    {"Volumes", "volumes.conf", kVolumes, ParseVolume},
    {"Shares", "shares.conf", kShares, EnumShares},
};

enum class Plant { kLink, kFifo, kFolder };

class PlantedReadTest : public UnsafeFilesTest,
                        public testing::WithParamInterface<std::tuple<ReadCase, Plant>> {
protected:
    void SetUp() override {
        UnsafeFilesTest::SetUp();
        root().WriteFile("settings.conf", kSettings);
        root().WriteFile("volumes.conf", kVolumes);
        root().WriteFile("shares.conf", kShares);
    }
};

// The call works on the regular file, and is refused by name (not followed,
// not waited on) on each kind of file planted in its place; a link points
// at a copy of the good file, so that a followed link would succeed.
TEST_P(PlantedReadTest, IsRefusedInPlaceOfTheRegularFile) {
    const auto &[read, plant] = GetParam();
    ASSERT_EQ(read.call(), 0);
    switch (plant) {
    case Plant::kLink:
        root().WriteFile("elsewhere/copy", read.contents);
        PlantLink(read.file, Elsewhere("copy"));
        break;
    case Plant::kFifo:
        PlantFifo(read.file);
        break;
    case Plant::kFolder:
        PlantFolder(read.file);
        break;
    }
    EXPECT_EQ(CallWithinLimit(read.call, root().Path(read.file)),
              (CallOutcome{-1, kErrNotRegularFile}));
}

std::string PlantedReadName(const testing::TestParamInfo<PlantedReadTest::ParamType> &info) {
    static const char *const kPlants[] = {"Link", "Fifo", "Folder"};
    return std::string(std::get<0>(info.param).name) +
           kPlants[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Files, PlantedReadTest,
                         testing::Combine(testing::ValuesIn(kReadCases),
                                          testing::Values(Plant::kLink, Plant::kFifo,
                                                          Plant::kFolder)),
                         PlantedReadName);

TEST_F(UnsafeFilesTest, TheOrmixAnswerIsZeroWithTheRefusalRecorded) {
    root().WriteFile("elsewhere/settings", "[platform]\normix = yes\n");
    PlantLink("settings.conf", Elsewhere("settings"));
    TLIBCErrSetEx(0, "", 0);
    EXPECT_EQ(TLIBCIsOrmix(), 0);
    EXPECT_EQ(TLIBCErrGet(), kErrNotRegularFile);
}

// A link in place of services/ is refused as well: below the root no
// folder is followed either, also when the folder was in use before.
TEST_F(UnsafeFilesTest, ALinkedServicesFolderIsRefused) {
    ASSERT_EQ(ReadStatus(), 0);
    fs::rename(root().Path("services"), Elsewhere("services"));
    PlantLink("services", Elsewhere("services"));
    ListOwner names(MakeList({}));
    EXPECT_EQ(TLIBServiceEnum(names.handle()), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrNotRegularFile);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrNotRegularFile);
}

// Listings leave out what every call refuses.
TEST_F(UnsafeFilesTest, ListingsSkipLinksFifosAndFolders) {
    root().WriteService("other", kService);
    PlantLink("services/linked", root().Path("services/other"));
    PlantFifo("services/pipe");
    PlantFolder("services/folder");
    ListOwner names(MakeList({}));
    ASSERT_EQ(TLIBServiceEnum(names.handle()), 0);
    EXPECT_EQ(Entries(names.get()), (Lines{"other", "svc"}));
}

// ---- Writes -----------------------------------------------------------------

// A write goes to the services folder that is there when it is made, even
// with no listing since the reads before it: never into a folder moved away,
// never through a link put in its place.
TEST_F(UnsafeFilesTest, AWriteGoesToTheServicesFolderThereNow) {
    ASSERT_EQ(ReadStatus(), 0);
    ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 4), 0);  // the folder is in use for reads and writes
    fs::rename(root().Path("services"), Elsewhere("services"));
    fs::create_directory(root().Path("services"));
    root().WriteService("svc", kService);
    ASSERT_EQ(TLIBServicecfgRunKeySet("svc", 5), 0);
    EXPECT_THAT(root().ReadService("svc"), testing::HasSubstr("runkey = 5\n"));
    EXPECT_THAT(root().ReadFile("elsewhere/services/svc"), testing::HasSubstr("runkey = 4\n"));

    fs::rename(root().Path("services"), Elsewhere("newer"));
    PlantLink("services", Elsewhere("newer"));
    EXPECT_EQ(TLIBServicecfgRunKeySet("svc", 6), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrNotRegularFile);
    EXPECT_THAT(root().ReadFile("elsewhere/newer/svc"), testing::HasSubstr("runkey = 5\n"));
}

// A link planted at any file a write opens leads nowhere: the call fails by
// name and the link's target is neither changed nor, for a dangling link,
// created.
TEST_F(UnsafeFilesTest, AWriteFollowsNoLinkPlantedAtItsFiles) {
    struct Case {
        const char *name;
        std::string planted;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"ServiceFile", "services/svc", [] { return TLIBServicecfgRunKeySet("svc", 5); }},
        {"WriteLock", std::string("services/") + tesk::standin::kWriteLockFile,
         [] { return TLIBServicePause("svc"); }},
        {"RestartLock", std::string("locks/") + tesk::standin::kRestartLockFile,
         [] { return ServiceRestartLockCtl("svc", 1); }},
    };
    fs::create_directory(root().Path("locks"));
    for (const Case &c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dangling ? " dangling" : ""));
            root().WriteService("svc", kService);
            fs::remove(Elsewhere("victim"));
            if (!dangling) {
                root().WriteFile("elsewhere/victim", "kept\n");
            }
            PlantLink(c.planted, Elsewhere("victim"));

            EXPECT_EQ(c.call(), -1);
            EXPECT_EQ(TLIBCErrGet(), kErrNotRegularFile);
            EXPECT_TRUE(IsLink(c.planted));
            if (dangling) {
                EXPECT_FALSE(fs::exists(Elsewhere("victim")));
            } else {
                EXPECT_EQ(root().ReadFile("elsewhere/victim"), "kept\n");
            }
            fs::remove(root().Path(c.planted));
        }
    }
}

// The journal is best effort: a planted journal.log costs its line, not the
// action, and the caller's last error stays as it was.
TEST_F(UnsafeFilesTest, APlantedJournalIsNeitherFollowedNorWaitedOn) {
    root().WriteFile("elsewhere/journal", "kept\n");
    PlantLink("journal.log", Elsewhere("journal"));
    TLIBCErrSetEx(0x0D06, "before", 7);
    EXPECT_EQ(TLIBServicePause("svc"), 0);
    EXPECT_EQ(root().ReadFile("elsewhere/journal"), "kept\n");
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
    EXPECT_STREQ(TLIBCErrorGetFile(), "before");
    EXPECT_EQ(TLIBCErrorGetLine(), 7);

    PlantFifo("journal.log");
    EXPECT_EQ(CallWithinLimit([] { return TLIBServiceResume("svc"); }, root().Path("journal.log")),
              (CallOutcome{0, 0}));
    EXPECT_EQ(StatusOf("svc"), 1);
}

TEST_F(UnsafeFilesTest, AFifoAtALockFileIsRefused) {
    const struct {
        std::string lock;
        std::function<int()> call;
    } cases[] = {
        {std::string("services/") + tesk::standin::kWriteLockFile,
         [] { return TLIBServicecfgRunKeySet("svc", 5); }},
        {std::string("locks/") + tesk::standin::kRestartLockFile,
         [] { return TLIBServicePause("svc"); }},
    };
    fs::create_directory(root().Path("locks"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lock);
        PlantFifo(c.lock);
        EXPECT_EQ(CallWithinLimit(c.call, root().Path(c.lock)),
                  (CallOutcome{-1, kErrNotRegularFile}));
        EXPECT_EQ(root().ReadService("svc"), kService);
        fs::remove(root().Path(c.lock));
    }
}

// A link left where the temporary file goes is taken away like any other
// leftover: the write succeeds and the link's target keeps its content.
TEST_F(UnsafeFilesTest, ALinkAtTheTemporaryNameIsRemovedNotWrittenThrough) {
    root().WriteFile("elsewhere/victim", "kept\n");
    PlantLink("services/" + tesk::standin::TemporaryFileName("svc"), Elsewhere("victim"));
    EXPECT_EQ(TLIBServicecfgRunKeySet("svc", 5), 0);
    EXPECT_EQ(RunKeyOf("svc"), 5);
    EXPECT_EQ(root().ReadFile("elsewhere/victim"), "kept\n");
}

// ---- Sizes ------------------------------------------------------------------

// A sparse file of 2 GiB is refused from its size, before a byte is read.
TEST_F(UnsafeFilesTest, OversizedFilesAreRefusedBeforeTheyAreRead) {
    PlantSparse("services/svc", off_t{2} << 30);
    EXPECT_EQ(ReadStatus(), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrFileTooLarge);
    EXPECT_EQ(TLIBServicecfgRunKeySet("svc", 5), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrFileTooLarge);

    PlantSparse("settings.conf", off_t{65} << 20);
    EXPECT_EQ(ReadSetting(), -1);
    EXPECT_EQ(TLIBCErrGet(), kErrFileTooLarge);
}

// A change that would make the file too large to be read back is refused
// and leaves the file as it was.
TEST_F(UnsafeFilesTest, AWriteOverTheLimitIsRefused) {
    const Lines entries(9 * 1024, "share-" + std::string(1024, 's'));
    EXPECT_EQ(
        TLIBServicecfgInfoSet("svc", TLIB_SERVICECFG_SHARE, ListOwner(MakeList(entries)).get()),
        -1);
    EXPECT_EQ(TLIBCErrGet(), kErrFileTooLarge);
    EXPECT_EQ(root().ReadService("svc"), kService);
}

// A service file of exactly the limit is read and written; a byte more is
// refused from its size.
TEST_F(UnsafeFilesTest, AServiceFileOfExactlyTheLimitIsReadAndAByteMoreIsRefused) {
    constexpr std::size_t kLimit = std::size_t{8} << 20;
    for (const std::size_t size : {kLimit - 1, kLimit, kLimit + 1}) {
        SCOPED_TRACE(size);
        const std::string head = kService;
        root().WriteService("svc", head + "#" + std::string(size - head.size() - 2, 'x') + "\n");
        ASSERT_EQ(root().Stat("services/svc").st_size, static_cast<off_t>(size));
        const bool within = size <= kLimit;
        EXPECT_EQ(ReadStatus(), within ? 0 : -1);
        EXPECT_EQ(TLIBServicecfgRunKeySet("svc", 5), within ? 0 : -1);
        if (!within) {
            EXPECT_EQ(TLIBCErrGet(), kErrFileTooLarge);
        }
    }
}

// ---- Long names ---------------------------------------------------------------

// Names up to the file-name limit are written, read back and listed; their
// temporary files have names of a fixed, short length.
TEST_F(UnsafeFilesTest, NamesUpToTheFileNameLimitCanBeWritten) {
    for (const std::size_t length : {250, 254, 255}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        root().WriteService(name, kService);
        EXPECT_EQ(TLIBServicecfgRunKeySet(name.c_str(), 3), 0);
        EXPECT_EQ(TLIBServicePauseByReason(name.c_str(), "Maint"), 0);
        EXPECT_EQ(ServiceRestartLockCtl(name.c_str(), 1), 0);
        EXPECT_EQ(ServiceRestartLockCtl(name.c_str(), -1), 0);
        EXPECT_EQ(RunKeyOf(name), 3);
        EXPECT_EQ(StatusOf(name), 8);

        const std::string map = root().Path(std::string(length, 'm'));
        EXPECT_EQ(TLIBCFileSetKeyValue(map.c_str(), "k", "v", 0), 0);
        EXPECT_EQ(TLIBCFileRemoveKey(map.c_str(), "k"), 0);
    }
    EXPECT_EQ(tesk::standin::TemporaryFileName(std::string(255, 'n')).size(),
              tesk::standin::TemporaryFileName("a").size());
}

// A tool that shows errors in words finds the two refusals' meanings.
TEST_F(UnsafeFilesTest, TheRefusalCodesHaveWords) {
    for (const int code : {kErrNotRegularFile, kErrFileTooLarge}) {
        char words[256] = "";
        EXPECT_GT(TeskStandinDescribe(TESK_DESCRIBE_ERROR, code, nullptr, words, sizeof words), 0)
            << code;
        EXPECT_THAT(words, testing::HasSubstr("the platform's log names it"));
    }
}

}  // namespace
