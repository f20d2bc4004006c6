// The stand-in's root helper: a root made by init and add-service is one the
// stand-in reads, refusals write nothing, and validate names every fault of
// every file with its line.
#include "root_tool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dot_files.h"
#include "parsers.h"
#include "standin_root.h"

namespace {

namespace fs = std::filesystem;
namespace tool = tesk::standin::tool;
using testing::ElementsAre;
using testing::IsEmpty;

// Keeps the order ValidateRoot reports in, because the tests match the result with ElementsAre,
// which checks position as well as text.
std::vector<std::string> Described(const std::vector<tool::Problem> &problems) {
    std::vector<std::string> lines;
    for (const tool::Problem &problem : problems) {
        lines.push_back(tool::Describe(problem));
    }
    return lines;
}

// Edit is a template parameter so that each caller can pass its own lambda, also one with an auto
// parameter. It runs after the name is set and changes the spec in place, which lets a table entry
// build a whole spec in one expression.
template <typename Edit>
tool::ServiceSpec Service(const char *name, Edit edit) {
    tool::ServiceSpec service;
    service.name = name;
    edit(service);
    return service;
}
// The empty edit leaves every field but the name at its default.
tool::ServiceSpec Service(const char *name) {
    return Service(name, [](tool::ServiceSpec &) {});
}

class RootToolTest : public StandinTest {
protected:
    // Only composes the path and creates nothing, so a test can leave the folder to InitRoot or
    // fill it first, as the refusal test does.
    std::string NewRoot() const { return root_.Path("made"); }
    // The files of services/ without the stand-in's own dot files (locks).
    Lines Services(const std::string &folder = "made/services") const {
        // Lock files may appear once services are used, and would upset the exact comparisons in
        // the tests. front() needs a non-empty name, which a directory entry has.
        Lines names;
        for (const std::string &name : root_.List(folder)) {
            if (name.front() != '.') {
                names.push_back(name);
            }
        }
        return names;
    }

    // TESK_ROOT points at the made root while the stand-in is asked.
    void UseMadeRoot() { setenv("TESK_ROOT", NewRoot().c_str(), 1); }
    // The environment belongs to the whole process, so what UseMadeRoot sets would outlast the
    // test. GoogleTest runs this after a failed ASSERT too, and setting the value again is
    // harmless where the test never moved it.
    void TearDown() override { setenv("TESK_ROOT", root_.path().c_str(), 1); }

    // Bound while the fixture is constructed, before SetUp runs, so root() must already be usable
    // then.
    StandinRoot &root_ = root();
};

TEST_F(RootToolTest, MadeRootAndAddedServiceValidateAndReadBackThroughTheStandin) {
    // An empty string means success for InitRoot and AddService; a refusal comes back as its
    // message, which the refusal tests search.
    ASSERT_EQ(tool::InitRoot(NewRoot()), "");
    tool::ServiceSpec web;
    web.name = "web";
    web.status = 1;
    web.attributes = {"is_file_protocol=yes", "ip_sensitive=yes"};
    web.hooks = {"pause=hooks/web"};
    web.shares = {"Public", "Media"};
    web.depends = {"system"};
    ASSERT_EQ(tool::AddService(NewRoot(), web), "");

    EXPECT_THAT(tool::ValidateRoot(NewRoot()), IsEmpty());
    // ValidateRoot is given its root as an argument, but the TLIB calls below take none and depend
    // on TESK_ROOT, so the switch has to come before them.
    UseMadeRoot();
    ListOwner services(MakeList({}));
    ASSERT_GE(TLIBServiceEnum(services.handle()), 0);
    // Only web was added here; the system entry comes from InitRoot, which is also why web can
    // name it in depends.
    EXPECT_EQ(Entries(services.get()), Lines({"system", "web"}));
    ListOwner shares(MakeList({}));
    ASSERT_GE(TLIBServicecfgInfoGet("web", TLIB_SERVICECFG_SHARE, shares.handle()), 0);
    EXPECT_EQ(Entries(shares.get()), Lines({"Public", "Media"}));
    int status = 0;
    EXPECT_EQ(TLIBServiceStatusGet("web", &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TLIBCIsOrmix(), 0);
}

TEST_F(RootToolTest, InitRefusesAFolderThatHoldsAnything) {
    fs::create_directory(NewRoot());
    root_.WriteFile("made/notes.txt", "mine\n");
    // The message alone would not show that nothing was written, so the listing afterwards must
    // still hold just the one file.
    EXPECT_THAT(tool::InitRoot(NewRoot()), testing::HasSubstr("not empty"));
    EXPECT_EQ(root_.List("made"), Lines({"notes.txt"}));
}

// Each refusal leaves services/ as it was.
TEST_F(RootToolTest, AddServiceRefusesWhatTheStandinCouldNotReadBackAndWritesNothing) {
    ASSERT_EQ(tool::InitRoot(NewRoot()), "");
    struct Case {
        const char *what;
        tool::ServiceSpec service;
        const char *because;
    };
    // Wherever a newline is tried, the text would add lines of its own if written as it stands:
    // note=x, then a [depend] header, then system as an entry. Attributes and hooks are refused
    // for the control character, while a list entry with a newline is refused by the read-back
    // comparison, so the expected message differs.
    const Case cases[] = {
        {"an existing service", Service("system"), "exists already"},
        {"a name outside services/", Service("../escape"), "cannot be a service name"},
        {"a dot name", Service(".hidden"), "cannot be a service name"},
        {"an unknown hook action", Service("a", [](auto &s) { s.hooks = {"fly=hooks/a"}; }),
         "unknown hook action"},
        {"an attribute without a value",
         Service("a", [](auto &s) { s.attributes = {"is_package"}; }), "name=value"},
        {"a list entry with a leading blank", Service("a", [](auto &s) { s.shares = {" Public"}; }),
         "read back"},
        {"a section header as a list entry", Service("a", [](auto &s) { s.depends = {"[hooks]"}; }),
         "read back"},
        {"an attribute value with a trailing blank",
         Service("a", [](auto &s) { s.attributes = {"is_package=yes "}; }), "read back"},
        {"a newline in an attribute that adds a section",
         Service("a", [](auto &s) { s.attributes = {"note=x\n[depend]\nsystem"}; }),
         "control character"},
        {"a newline in a hook that adds a section",
         Service("a", [](auto &s) { s.hooks = {"restart=hooks/a\n[hooks]\nstop=/bin/x"}; }),
         "control character"},
        {"a control character in an attribute name",
         Service("a", [](auto &s) { s.attributes = {"no\x01te=x"}; }), "control character"},
        {"a newline in a list entry", Service("a", [](auto &s) { s.depends = {"x\n[hooks]"}; }),
         "read back"},
        {"a name one byte too long", Service(std::string(256, 'n').c_str()),
         "cannot be a service name"},
    };
    // All cases share one root, which works because no refusal may change it: a case that did
    // write would also fail the listing of those after it.
    for (const Case &c : cases) {
        EXPECT_THAT(tool::AddService(NewRoot(), c.service), testing::HasSubstr(c.because))
            << c.what;
        EXPECT_EQ(Services(), Lines({"system"})) << c.what;
    }
    // The spec is a valid one, so only the missing root can cause this refusal.
    EXPECT_THAT(tool::AddService(root_.Path("nowhere"), Service("a")),
                testing::HasSubstr("make the root with init first"));
}

// A name of the longest length the stand-in takes is written (its temporary
// file's name has a fixed length), and a link planted where the temporary
// file goes is taken away, never written through.
TEST_F(RootToolTest, AddServiceWritesTheLongestNameAndFollowsNoPlantedLink) {
    ASSERT_EQ(tool::InitRoot(NewRoot()), "");
    // 255 bytes is the last accepted length; the table of refusals above tries 256.
    const std::string longest(255, 'l');
    EXPECT_EQ(tool::AddService(NewRoot(), Service(longest.c_str())), "");

    root_.WriteFile("outside", "untouched\n");
    // The link only tests something if it sits exactly where AddService puts its temporary file,
    // so the name is asked from TemporaryFileName for the same service.
    const std::string planted = NewRoot() + "/services/" + tesk::standin::TemporaryFileName("web");
    ASSERT_EQ(symlink(root_.Path("outside").c_str(), planted.c_str()), 0);
    EXPECT_EQ(tool::AddService(NewRoot(), Service("web", [](auto &s) { s.status = 1; })), "");
    EXPECT_EQ(root_.ReadFile("outside"), "untouched\n");
    struct stat status {};
    // lstat does not follow links, so this would also notice if the planted link itself had ended
    // up as services/web; stat would report the file behind it.
    ASSERT_EQ(lstat((NewRoot() + "/services/web").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(Services(), Lines({longest, "system", "web"}));
    UseMadeRoot();
    int value = 0;
    EXPECT_EQ(TLIBServiceStatusGet(longest.c_str(), &value), 0);
    EXPECT_EQ(TLIBServiceStatusGet("web", &value), 0);
    EXPECT_EQ(value, 1);
}

// validate applies the stand-in's own refusals, and never blocks on or
// reads what the stand-in would not: a FIFO, a device behind a link, a file
// over its limit.
TEST_F(RootToolTest, ValidateRefusesWhatTheStandinRefusesWithoutBlocking) {
    // The valid service must not appear in the result, and as the target of the link below it
    // shows that the link is refused for being a link, not for its content.
    root_.WriteService("good", "[service]\nstatus = 1\n");
    ASSERT_EQ(mkfifo(root_.Path("services/fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink(root_.Path("services/good").c_str(), root_.Path("services/linked").c_str()),
              0);
    // 9 << 20 is 9437184 bytes, above the limit of 8388608 that the expected message quotes.
    root_.WriteService("huge", std::string((9U << 20U), '#'));
    // Reading /dev/zero never reaches an end, and opening a FIFO to read waits for a writer, so a
    // validator that opened either carelessly would hang here.
    ASSERT_EQ(symlink("/dev/zero", root_.Path("settings.conf").c_str()), 0);
    ASSERT_EQ(mkfifo(root_.Path("shares.conf").c_str(), 0644), 0);

    std::vector<std::string> described;
    // The time limit turns a hang into a failure. The lambda has only an int to return, so the
    // findings leave through described, captured by reference.
    const CallOutcome outcome = CallWithinLimit(
        [&]() {
            described = Described(tool::ValidateRoot(root_.path()));
            return 0;
        },
        root_.Path("shares.conf"));
    EXPECT_EQ(outcome.result, 0);
    EXPECT_THAT(
        described,
        ElementsAre("services/fifo:0: it is a FIFO, not a regular file: listings leave it out "
                    "and every call naming it fails",
                    "services/huge:0: 9437184 bytes is more than the stand-in's limit of 8388608 "
                    "bytes for this file: every call that reads it fails",
                    "services/linked:0: it is a symbolic link, not a regular file: listings leave "
                    "it out and every call naming it fails",
                    "settings.conf:0: it is a symbolic link, which the stand-in refuses: every "
                    "call that reads it fails",
                    "shares.conf:0: it is a FIFO, which the stand-in refuses: every call that "
                    "reads it fails"));
}

// One run names every fault: a faulty line is passed over, and a faulty
// section header takes its body with it rather than reporting its entries
// again under the section before.
TEST_F(RootToolTest, ValidateNamesEveryFaultOfEveryFileWithItsLine) {
    root_.WriteService("broken",
                       "[service]\n"         // 1
                       "status = running\n"  // 2
                       "colour = blue\n"     // 3
                       "[nonsense]\n"        // 4
                       "whatever\n"          // 5
                       "[attributes]\n"      // 6
                       "no pair here\n"      // 7
                       "[depend]\n"          // 8
                       "system\n");          // 9
    root_.WriteService("good", "[service]\nstatus = 1\n");
    root_.WriteService("twice", "[share]\nA\n[share]\nB\n");
    root_.WriteFile("volumes.conf", "/mnt/a = 1111\nnot a pair\n");
    root_.WriteFile("shares.conf", "Public = /mnt/a/Public\n");
    root_.WriteFile("settings.conf", "[platform]\normix = maybe\n");
    fs::create_directories(root_.Path("fixed-paths/usr/tesk/etc"));
    root_.WriteFile("fixed-paths/usr/tesk/etc/service_volume.map",
                    std::string("web=11\nsync=2") + '\0' + "2\n");
    fs::create_directories(root_.Path("initjobs"));
    root_.WriteFile("initjobs/notrunnable", "#!/bin/sh\n");
    root_.WriteScript("initjobs/runs", "exit 0\n");

    // Files come in a fixed order that is not alphabetical overall: services first, then
    // settings.conf, volumes.conf, the fixed paths and initjobs. The faultless good, shares.conf
    // and initjobs/runs must add nothing.
    EXPECT_THAT(Described(tool::ValidateRoot(root_.path())),
                ElementsAre(testing::StartsWith("services/broken:2: "),
                            testing::StartsWith("services/broken:3: "),
                            testing::StartsWith("services/broken:4: unknown section [nonsense]"),
                            testing::StartsWith("services/broken:7: "),
                            testing::StartsWith("services/twice:3: section given twice"),
                            testing::StartsWith("settings.conf:2: ormix must be yes or no"),
                            testing::StartsWith("volumes.conf:2: "),
                            testing::StartsWith("fixed-paths/usr/tesk/etc/service_volume.map:2: "),
                            "initjobs/notrunnable:0: not an executable file: the job cannot run"));
}

TEST_F(RootToolTest, ValidateSaysWhenTheServicesFolderIsMissing) {
    // A valid settings file leaves the missing folder as the only fault, and ElementsAre with one
    // element also requires that nothing else is reported.
    root_.WriteFile("settings.conf", "[platform]\normix = yes\n");
    fs::remove_all(root_.Path("services"));
    EXPECT_THAT(Described(tool::ValidateRoot(root_.path())),
                ElementsAre("services/:0: missing: every call of the stand-in needs the folder"));
}

}  // namespace
