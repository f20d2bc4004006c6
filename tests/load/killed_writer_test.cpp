// A writer killed with SIGKILL at random moments while it rewrites service
// files through the stand-in's calls and map files through
// TLIBCFileSetKeyValue: after every kill each file is one of its versions,
// whole, with its mode, and parses; what a kill leaves behind is only what
// the stand-in's README allows, and the next writer and every listing work
// as before.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <variant>

#include "dot_files.h"
#include "load_root.h"
#include "parsers.h"
#include "teskservice.h"

namespace {

using tesk::standin::KeyValueFile;
using tesk::standin::ParseKeyValue;
using tesk::standin::ParseServiceFile;
using tesk::standin::ServiceFile;

constexpr int kKills = 500;
constexpr unsigned kSeed = 20261101;
// The child is killed this long, at most, after its first whole round.
constexpr int kLongestDelayUs = 800;

constexpr const char *kShareMap = "maps/share.map";
constexpr const char *kVolumeMap = "maps/service_volume.map";
constexpr mode_t kVolumeMapMode = 0640;

// What the child tells the parent through a pipe.
constexpr char kFirstRoundDone = 'R';
constexpr char kCallFailed = 'F';

Lines LongShareList() {
    Lines shares;
    for (int i = 0; i < 300; ++i) {
        shares.push_back("share number " + std::to_string(i));
    }
    return shares;
}

// The files the child rewrites, each flipped between two versions of very
// different sizes or contents by one call.
class Writer {
public:
    explicit Writer(const LoadRoot &root)
        : root_(root), shortShares_(MakeList({"Public"})), longShares_(MakeList(LongShareList())) {}

    // One round of flips; false at the first call that fails.
    bool Round(bool toSecond) const {
        const std::string shareMap = root_.Path(kShareMap);
        const std::string volumeMap = root_.Path(kVolumeMap);
        const bool mapped =
            toSecond ? TLIBCFileSetKeyValue(shareMap.c_str(), "Public", "/mnt/vol2", 0) == 0
                     : TLIBCFileRemoveKey(shareMap.c_str(), "Public") == 0;
        const bool paused = toSecond ? TLIBServicePauseByReason("web", "crash") == 0
                                     : TLIBServiceResumeByReason("web", "crash") == 0;
        const bool listed =
            TLIBServicecfgInfoSet("smb", TLIB_SERVICECFG_SHARE,
                                  (toSecond ? longShares_ : shortShares_).get()) == 0;
        const std::string &value = toSecond ? longValue_ : shortValue_;
        const bool set = TLIBCFileSetKeyValue(volumeMap.c_str(), "vol1", value.c_str(), 0) == 0;
        return mapped && paused && listed && set;
    }

    // Flips until killed; tells the parent when the first round is whole.
    [[noreturn]] void Loop(int reportFd) const {
        for (int round = 0;; ++round) {
            const char report = Round(round % 2 == 0) ? kFirstRoundDone : kCallFailed;
            if (round == 0 || report == kCallFailed) {
                static_cast<void>(write(reportFd, &report, 1));
            }
            if (report == kCallFailed) {
                _exit(1);
            }
        }
    }

private:
    const LoadRoot &root_;
    const ListOwner shortShares_;
    const ListOwner longShares_;
    const std::string shortValue_ = "/mnt/vol1";
    const std::string longValue_ = std::string(3000, 'v');
};

// The two versions of every file the writer changes, taken by making both
// rounds once.
using Versions = std::map<std::string, std::set<std::string>>;

const Lines kWrittenFiles{"services/smb", "services/web", kShareMap, kVolumeMap};

Versions TakeVersions(const LoadRoot &root, const Writer &writer) {
    Versions versions;
    for (const bool toSecond : {true, false, true, false}) {
        EXPECT_TRUE(writer.Round(toSecond));
        for (const std::string &file : kWrittenFiles) {
            versions[file].insert(root.ReadFile(file));
        }
    }
    return versions;
}

bool Parses(const std::string &file, const std::string &text) {
    if (file.rfind("services/", 0) == 0) {
        return std::holds_alternative<ServiceFile>(ParseServiceFile(text));
    }
    return std::holds_alternative<KeyValueFile>(ParseKeyValue(text));
}

// The one file a crash may leave beside a file: the temporary file of a
// replacement that never got renamed, `.<file>.tmp`.
bool IsLeftTemporary(const std::string &name, const Lines &files) {
    return std::any_of(files.begin(), files.end(), [&name](const std::string &file) {
        return name == tesk::standin::TemporaryFileName(file);
    });
}

class KilledWriterTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(root_.Path("maps"));
        root_.WriteFile("services/smb",
                        "# file service\n[service]\nstatus = 1\n\n[attributes]\n"
                        "is_application = no\n\n[share]\nPublic\n");
        root_.WriteFile(
            "services/web",
            "# web server\n[service]\nstatus = 1\n\n[attributes]\nis_application = yes\n");
        root_.WriteFile("services/idle", idleText_);
        root_.WriteFile(kShareMap, "# shares on volumes\nMedia=/mnt/vol1\n");
        root_.WriteFile(kVolumeMap, "vol1=/mnt/vol1\nvol2=/mnt/vol2\n");
        ASSERT_EQ(chmod(root_.Path(kVolumeMap).c_str(), kVolumeMapMode), 0);
        versions_ = TakeVersions(root_, writer_);
        for (const auto &[file, texts] : versions_) {
            ASSERT_EQ(texts.size(), 2u) << file << " must flip between two versions";
        }
    }

    // Every file is one of its versions and parses; the map kept its mode.
    void ExpectWholeFiles(int kill) {
        for (const auto &[file, texts] : versions_) {
            const std::string text = root_.ReadFile(file);
            EXPECT_EQ(texts.count(text), 1u)
                << "kill " << kill << " (seed " << kSeed << "): " << file << " is torn, "
                << text.size() << " bytes";
            EXPECT_TRUE(Parses(file, text)) << "kill " << kill << ": " << file;
        }
        EXPECT_EQ(root_.ReadFile("services/idle"), idleText_);
        struct stat status {};
        ASSERT_EQ(stat(root_.Path(kVolumeMap).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, kVolumeMapMode) << "kill " << kill;
    }

    // Only the files themselves, the folder's lock file and the temporary files of
    // replacements cut short (one per file at most); counts the latter.
    int CountLeftovers(int kill) {
        int left = 0;
        const auto expectOnly = [&](const std::string &folder, const Lines &files,
                                    const Lines &locks) {
            for (const std::string &name : root_.List(folder)) {
                const bool known = std::find(files.begin(), files.end(), name) != files.end() ||
                                   std::find(locks.begin(), locks.end(), name) != locks.end();
                const bool temporary = !known && IsLeftTemporary(name, files);
                left += temporary ? 1 : 0;
                EXPECT_TRUE(known || temporary)
                    << "kill " << kill << ": unexpected " << folder << "/" << name;
            }
        };
        expectOnly("services", {"idle", "smb", "web"}, {tesk::standin::kWriteLockFile});
        expectOnly("maps", {"share.map", "service_volume.map"}, {tesk::standin::kWriteLockFile});
        return left;
    }

    // Listings and reads skip what a kill left.
    void ExpectRegistryReadable(int kill) {
        ListOwner names(MakeList({}));
        ASSERT_EQ(TLIBServiceEnum(names.handle()), 0);
        EXPECT_EQ(Entries(names.get()), (Lines{"idle", "smb", "web"})) << "kill " << kill;
        ListOwner apps(MakeList({}));
        ASSERT_GE(TESKServiceListByType(SERVICE_TYPE_APP, apps.handle()), 0);
        EXPECT_EQ(Entries(apps.get()), Lines{"web"}) << "kill " << kill;
    }

    const std::string idleText_ =
        "# never written\n[service]\nstatus = 2\n\n[attributes]\nis_application = no\n";
    LoadRoot root_;
    Writer writer_{root_};
    Versions versions_;
};

// Kills the writer at a random moment after it made one whole round, and
// tells whether it got that far without a failed call.
bool KillWriterAtRandom(const Writer &writer, std::mt19937 &random) {
    int report[2];
    if (pipe(report) != 0) {
        return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        writer.Loop(report[1]);
    }
    close(report[1]);
    char first = 0;
    const bool started = pid > 0 && read(report[0], &first, 1) == 1 && first == kFirstRoundDone;
    std::uniform_int_distribution<int> delay(0, kLongestDelayUs);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    if (pid > 0) {
        kill(pid, SIGKILL);
    }
    int status = 0;
    const bool killed = pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
                        WTERMSIG(status) == SIGKILL;
    char later = 0;
    const bool failedLater = read(report[0], &later, 1) == 1;
    close(report[0]);
    return started && killed && !failedLater;
}

TEST_F(KilledWriterTest, EveryFileIsTheOldOrTheNewVersion) {
    std::mt19937 random(kSeed);
    int cutShort = 0;  // kills that left a replacement half done
    int kills = 0;
    for (int kill = 0; kill < kKills; ++kill, ++kills) {
        ASSERT_TRUE(KillWriterAtRandom(writer_, random))
            << "kill " << kill << ": the writer failed a call or was not killed";
        ExpectWholeFiles(kill);
        cutShort += CountLeftovers(kill);
        ExpectRegistryReadable(kill);
        if (HasFailure()) {
            break;
        }
    }
    RecordProperty("replacements_cut_short", cutShort);
    std::printf("%d kills, %d of them in the middle of a replacement\n", kills, cutShort);
    EXPECT_GT(cutShort, 0) << "no kill came between a temporary file and its rename";

    // The next write of each file takes over what a kill left of it (a call
    // that finds its change made already writes nothing, hence two rounds).
    ASSERT_TRUE(writer_.Round(true));
    ASSERT_TRUE(writer_.Round(false));
    EXPECT_EQ(CountLeftovers(kKills), 0);
    ExpectWholeFiles(kKills);

    // A kill may cut the line it was writing, never the lines after it.
    const JournalShape journal = VisitJournal(root_, [](const Lines &) {});
    EXPECT_EQ(journal.broken, 0);
    EXPECT_LE(journal.cut, kills);
    EXPECT_GT(journal.whole, kills);
    std::printf("journal: %d whole lines, %d cut short by a kill\n", journal.whole, journal.cut);
}

// A writer killed in the middle of its journal line leaves it cut short: the
// next line is written on a line of its own, so that only the cut one is lost.
TEST(JournalAfterACrashTest, TheNextLineStandsOnItsOwn) {
    const LoadRoot root;
    root.WriteFile("services/web", "[service]\nstatus = 1\n");
    const std::string whole = "2026-11-01T09:30:00.123456Z\t41\tpause\tweb\tcrash\n";
    const std::string cut = "2026-11-01T09:30:00.223456Z\t42\tresu";
    root.WriteFile("journal.log", whole + cut);
    ASSERT_EQ(TLIBServicePause("web"), 0);
    ASSERT_EQ(TLIBServiceResume("web"), 0);

    Lines actions;
    const JournalShape shape = VisitJournal(root, [&actions](const Lines &fields) {
        actions.push_back(fields[1] + " " + fields[2] + " " + fields[3]);
    });
    EXPECT_EQ(shape.whole, 3);
    EXPECT_EQ(shape.cut, 1);
    EXPECT_EQ(shape.broken, 0);
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(actions, (Lines{"41 pause web", pid + " pause web", pid + " resume web"}));
    EXPECT_EQ(root.ReadFile("journal.log").rfind(whole + cut + "\n", 0), 0u);
}

}  // namespace
