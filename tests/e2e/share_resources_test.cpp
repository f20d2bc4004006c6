// Following a share or a volume to the services that use it, on the
// stand-in: real service files in a temporary root, the stand-in's journal
// telling which service was paused, resumed or stopped, and in which order.
#include <sys/stat.h>
#include <syslog.h>

#include <map>
#include <string>
#include <vector>

#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

using StatusMap = std::map<std::string, std::string>;

// Two volumes; "Public" and "Media" lie on the first, "Other" on the second.
// The registry lists services by name: "b-backup" uses the first volume
// itself, the others use shares.
class ShareResourcesTest : public StandinTest {
protected:
    void SetUp() override {
        teskdouble::ClearCapturedLog();
        root().WriteFile("volumes.conf",
                         "/mnt/vol1 = 5d1c7e0a-3b1f\n"
                         "/mnt/vol2 = 0b8e2f54-77a3\n");
        // "Public" and "Media" share a volume so that "d-media", which lists both, can be reached
        // twice from /mnt/vol1. "Other" lies elsewhere, which keeps "c-idle" out of every walk
        // that starts at the first volume.
        root().WriteFile("shares.conf",
                         "Public = /mnt/vol1/Public\n"
                         "Media = /mnt/vol1/Media\n"
                         "Other = /mnt/vol2/Other\n");
        Service("a-photo", "[share]\nPublic\n");
        // Its only share is on the second volume, so a walk from /mnt/vol1 can find this service
        // through its [volume] list alone.
        Service("b-backup", "[volume]\n/mnt/vol1\n\n[share]\nOther\n");
        Service("c-idle", "[share]\nOther\n");
        // The comment line is there for the rename test, which checks that rewriting the file
        // keeps it.
        Service("d-media", "# media server\n[share]\nMedia\nPublic\n");
        Service("e-sync", "[share]\nPublic\nOther\n");
    }

    // Every service starts with status 1. Calling this again for a name replaces its file, which
    // is how a test gives a service a hook.
    void Service(const std::string &name, const std::string &lists) {
        root().WriteService(name, "[service]\nstatus = 1\n\n" + lists);
    }

    // The pause, resume and stop lines of the journal, as "action service".
    std::vector<std::string> ControlActions() {
        std::vector<std::string> actions;
        // The journal also records other work, such as list writes, and it grows through the whole
        // test: a second check sees the actions of the first call again, followed by the new ones.
        for (const Lines &entry : root().JournalEntries()) {
            if (entry[0] == "pause" || entry[0] == "resume" || entry[0] == "stop") {
                actions.push_back(entry[0] + " " + entry[1]);
            }
        }
        return actions;
    }

    // Asks the platform for each status instead of reading the file's text, so a service file that
    // no longer reads back fails here by name. In the expected maps "1" is started, "2" stopped
    // and "8" paused.
    StatusMap CurrentStatuses() {
        StatusMap statuses;
        for (const std::string &name : root().List("services")) {
            // Names in the folder that begin with a dot are not taken as services.
            if (name[0] == '.') {
                continue;
            }
            int status = 0;
            EXPECT_EQ(TLIBServiceStatusGet(name.c_str(), &status), 0) << name;
            statuses[name] = std::to_string(status);
        }
        return statuses;
    }

    // Reads the list back through the platform, so the tests compare what a later caller would get
    // and not how the file is laid out.
    Lines Shares(const std::string &name) {
        ListOwner shares(MakeList({}));
        EXPECT_EQ(TLIBServicecfgInfoGet(name.c_str(), TLIB_SERVICECFG_SHARE, shares.handle()), 0)
            << name;
        return Entries(shares.get());
    }
};

// Forbidding pauses the users in registry order and permitting resumes them in reverse, so the
// last one paused, "e-sync", is the first one back. Both services that do not list "Public" keep
// status 1 throughout.
TEST_F(ShareResourcesTest, ForbiddingAShareAndPermittingItAgain) {
    EXPECT_EQ(TESKServiceResourceForbid("Public", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(ControlActions(), ElementsAre("pause a-photo", "pause d-media", "pause e-sync"));
    EXPECT_EQ(CurrentStatuses(), (StatusMap{{"a-photo", "8"},
                                            {"b-backup", "1"},
                                            {"c-idle", "1"},
                                            {"d-media", "8"},
                                            {"e-sync", "8"}}));

    EXPECT_EQ(TESKServiceResourcePermit("Public", TLIB_SERVICECFG_SHARE), 0);
    EXPECT_THAT(ControlActions(), ElementsAre("pause a-photo", "pause d-media", "pause e-sync",
                                              "resume e-sync", "resume d-media", "resume a-photo"));
    EXPECT_EQ(CurrentStatuses(), (StatusMap{{"a-photo", "1"},
                                            {"b-backup", "1"},
                                            {"c-idle", "1"},
                                            {"d-media", "1"},
                                            {"e-sync", "1"}}));
    EXPECT_THAT(teskdouble::CapturedLog(), IsEmpty());
}

// The volume's own user first, then the users of its shares, each once.
TEST_F(ShareResourcesTest, ForbiddingAVolumePausesItsUserThenTheUsersOfItsShares) {
    // The traversal only collects names and is checked first; the forbid below must then pause the
    // same services in the same order. "b-backup" leads although "a-photo" sorts before it, and
    // "d-media" appears once although two of its shares are on the volume.
    ListOwner users(MakeList({}));
    EXPECT_EQ(
        TESKServiceResourceReverseTraversal("/mnt/vol1", TLIB_SERVICECFG_VOLUME, users.handle()),
        0);
    EXPECT_EQ(Entries(users.get()), Lines({"b-backup", "a-photo", "d-media", "e-sync"}));

    EXPECT_EQ(TESKServiceResourceForbid("/mnt/vol1", TLIB_SERVICECFG_VOLUME), 0);
    EXPECT_THAT(ControlActions(),
                ElementsAre("pause b-backup", "pause a-photo", "pause d-media", "pause e-sync"));
}

// "Media" has one user, which is stopped outright: status 2 and no pause line before it. The other
// users of the same volume are left running, because the walk starts from the share and not from
// the volume.
TEST_F(ShareResourcesTest, RemovingAShareStopsExactlyItsUsers) {
    EXPECT_EQ(TESKServiceResourceRemove("Media", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_THAT(ControlActions(), ElementsAre("stop d-media"));
    EXPECT_EQ(CurrentStatuses(), (StatusMap{{"a-photo", "1"},
                                            {"b-backup", "1"},
                                            {"c-idle", "1"},
                                            {"d-media", "2"},
                                            {"e-sync", "1"}}));
}

// A pause hook that fails fails the pause: the walk ends there.
TEST_F(ShareResourcesTest, ForbidStopsAtTheFirstServiceThatCannotBePaused) {
    // The exit status of 1 is what makes the platform refuse the pause.
    root().WriteScript("hooks/refuse", "exit 1\n");
    Service("d-media", "[hooks]\npause = hooks/refuse\n\n[share]\nMedia\nPublic\n");

    EXPECT_EQ(TESKServiceResourceForbid("Public", TLIB_SERVICECFG_SHARE), -1);

    // Nothing is rolled back: "a-photo" was paused before the failure and stays at 8. "d-media"
    // keeps status 1 and gets no pause line, and "e-sync", next in order, is never reached.
    EXPECT_THAT(ControlActions(), ElementsAre("pause a-photo"));
    EXPECT_EQ(CurrentStatuses(), (StatusMap{{"a-photo", "8"},
                                            {"b-backup", "1"},
                                            {"c-idle", "1"},
                                            {"d-media", "1"},
                                            {"e-sync", "1"}}));
}

// The shares of the volume are looked up before any service is paused, so a failed lookup gives -1
// with the registry unchanged and a single log line.
TEST_F(ShareResourcesTest, VolumeWithoutSharesTableEntryTouchesNoService) {
    EXPECT_EQ(TESKServiceResourceForbid("/mnt/NoSuchVol", TLIB_SERVICECFG_VOLUME), -1);

    EXPECT_THAT(ControlActions(), IsEmpty());
    EXPECT_THAT(testlog::WithoutLineNumbers(teskdouble::CapturedLog()),
                ElementsAre(LogLine{LOG_ERR,
                                    "service_resource_reverse_traversal.cpp:N failed to "
                                    "enum share in /mnt/NoSuchVol"}));
}

// Only the services that list the old name are written (the others keep
// their very file); every file still reads back.
TEST_F(ShareResourcesTest, RenamingRewritesExactlyTheServicesThatListTheOldName) {
    std::map<std::string, std::string> before;
    // Equal text alone would not show that a file was left alone, since replacing it with an
    // identical copy gives the same text. The inode number tells such a copy from the original.
    std::map<std::string, ino_t> inodes;
    for (const std::string name : {"b-backup", "c-idle"}) {
        before[name] = root().ReadService(name);
        inodes[name] = root().Stat("services/" + name).st_ino;
    }

    EXPECT_EQ(TESKServiceResourceRename("Public", "Photos", TLIB_SERVICECFG_SHARE), 0);

    EXPECT_EQ(Shares("a-photo"), Lines({"Photos"}));
    EXPECT_EQ(Shares("d-media"), Lines({"Media", "Photos"}));
    // The old name's place is not kept: "e-sync" listed "Public" before "Other", and the new name
    // now comes after it.
    EXPECT_EQ(Shares("e-sync"), Lines({"Other", "Photos"}));
    for (const std::string name : {"b-backup", "c-idle"}) {
        EXPECT_EQ(root().ReadService(name), before[name]) << name;
        EXPECT_EQ(root().Stat("services/" + name).st_ino, inodes[name]) << name;
    }
    Lines written;
    for (const Lines &entry : root().JournalEntries()) {
        // A "list" entry holds the action, the service and the name of the list written, so this
        // shows one write for each user and none for the other two.
        if (entry[0] == "list") {
            written.push_back(entry[1] + " " + entry.at(2));
        }
    }
    EXPECT_EQ(written, Lines({"a-photo share", "d-media share", "e-sync share"}));
    EXPECT_THAT(root().ReadService("d-media"), testing::HasSubstr("# media server"));
    // Only the number is compared here; the check that each file can still be read is made inside
    // the helper.
    EXPECT_EQ(CurrentStatuses().size(), 5U);
    EXPECT_THAT(teskdouble::CapturedLog(), IsEmpty());
}

// A new name that could not read back as itself is refused by the registry
// for each user, with a line that says why: each refusal is logged, the call
// goes on and nothing is written.
TEST_F(ShareResourcesTest, RenamingToANameTheRegistryRefusesWritesNothing) {
    std::map<std::string, std::string> before;
    for (const std::string &name : root().List("services")) {
        before[name] = root().ReadService(name);
    }

    // The result is 0 even though no service could be renamed, so a caller learns of the refusals
    // from the log alone.
    EXPECT_EQ(TESKServiceResourceRename("Public", "[Public]", TLIB_SERVICECFG_SHARE), 0);

    for (const auto &[name, text] : before) {
        EXPECT_EQ(root().ReadService(name), text) << name;
    }
    // The doubled brackets are the message's own pair around a name that has brackets itself.
    const auto refusal = [](const std::string &service) {
        return LogLine{LOG_ERR, "refusals.cpp:N Refused list entry [[Public]] for service [" +
                                    service +
                                    "]: an entry cannot begin with '[', which the file reads as "
                                    "a section; the service file cannot store it, so choose "
                                    "another one."};
    };
    // The library's own line, which ends in a newline where the registry's does not; the
    // comparison is exact, so the difference matters.
    const auto line = [](const std::string &service) {
        return LogLine{LOG_ERR,
                       "service_resource_rename.cpp:N Failed to rename resource "
                       "[Public] to [[Public]] for [" +
                           service + "]\n"};
    };
    // Three users give six lines in pairs, the registry's reason first and then the library's
    // failure. The pairs for "d-media" and "e-sync" show that the loop goes on after a refusal.
    EXPECT_THAT(testlog::WithoutLineNumbers(teskdouble::CapturedLog()),
                ElementsAre(refusal("a-photo"), line("a-photo"), refusal("d-media"),
                            line("d-media"), refusal("e-sync"), line("e-sync")));
}

}  // namespace
