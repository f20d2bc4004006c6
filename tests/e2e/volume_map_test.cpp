// Registering services and packages in the volume maps, on the stand-in.
// The maps live at fixed paths under /usr/tesk/etc; each test runs in a
// private mount namespace with an empty tmpfs there, so the machine's own
// folders are never touched.
#include <syslog.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../support/private_mount.h"
#include "dot_files.h"
#include "log_lines.h"
#include "standin_root.h"
#include "syslog_capture.h"
#include "teskservice.h"

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char *kMapFolder = "/usr/tesk/etc";
constexpr const char *kServiceMap = "/usr/tesk/etc/service_volume.map";
constexpr const char *kPackageMap = "/usr/tesk/etc/package_volume.map";
constexpr const char *kUuid = "5d1c7e0a-3b1f-4c2e-9a41-0e6f2b7c9d10";

using KeyValues = std::map<std::string, std::string>;

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of a map file; every line must be "key=value".
KeyValues ReadMap(const std::string &path) {
    KeyValues entries;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << path << ": " << line;
        entries[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return entries;
}

// The files of the map folder, sorted, without the writer's lock files.
Lines MapFolderFiles() {
    Lines names;
    for (const auto &entry : std::filesystem::directory_iterator(kMapFolder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".lock")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class VolumeMapTest : public StandinTest {
protected:
    void SetUp() override {
        maps_ = std::make_unique<privatemount::PrivateFolder>(kMapFolder);
        if (!maps_->ok()) {
            GTEST_SKIP() << "a private tmpfs over " << kMapFolder
                         << " is needed and cannot be had here: " << maps_->error();
        }
        teskdouble::ClearCapturedLog();
        root().WriteFile("settings.conf", "[platform]\normix = yes\n");
        root().WriteFile("volumes.conf", "/mnt/vol1 = " + std::string(kUuid) +
                                             "\n/mnt/vol2 = " + std::string(5000, 'u') + "\n");
        std::ofstream(kServiceMap)
            << "web=0b8e2f54-77a3\nsync=5d1c7e0a-3b1f-4c2e-9a41-0e6f2b7c9d10\n";
        std::ofstream(kPackageMap) << "mediahub=0b8e2f54-77a3\n";
        serviceMapBefore_ = ReadText(kServiceMap);
        packageMapBefore_ = ReadText(kPackageMap);
    }
    void TearDown() override { maps_.reset(); }

    void ExpectMapsUntouched() const {
        EXPECT_EQ(ReadText(kServiceMap), serviceMapBefore_);
        EXPECT_EQ(ReadText(kPackageMap), packageMapBefore_);
        EXPECT_THAT(MapFolderFiles(), ElementsAre("package_volume.map", "service_volume.map"));
    }
    static std::vector<LogLine> Log() {
        return testlog::WithoutLineNumbers(teskdouble::CapturedLog());
    }

    std::string serviceMapBefore_;
    std::string packageMapBefore_;

private:
    std::unique_ptr<privatemount::PrivateFolder> maps_;
};

TEST_F(VolumeMapTest, RegisteringAndUnregisteringChangeExactlyOneKeyOfTheChosenMap) {
    KeyValues services = ReadMap(kServiceMap);
    KeyValues packages = ReadMap(kPackageMap);

    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/.apps/photo", VOLUME_MAP_SERVICE), 0);
    services["photo"] = kUuid;
    EXPECT_EQ(ReadMap(kServiceMap), services);
    EXPECT_EQ(ReadMap(kPackageMap), packages);

    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/.apps/photo", VOLUME_MAP_PACKAGE), 0);
    packages["photo"] = kUuid;
    EXPECT_EQ(ReadMap(kServiceMap), services);
    EXPECT_EQ(ReadMap(kPackageMap), packages);

    EXPECT_EQ(TESKServiceVolumeUnregister("photo", VOLUME_MAP_PACKAGE), 0);
    packages.erase("photo");
    EXPECT_EQ(ReadMap(kServiceMap), services);
    EXPECT_EQ(ReadMap(kPackageMap), packages);

    EXPECT_EQ(TESKServiceVolumeUnregister("web", VOLUME_MAP_SERVICE), 0);
    services.erase("web");
    EXPECT_EQ(ReadMap(kServiceMap), services);
    EXPECT_THAT(teskdouble::CapturedLog(), IsEmpty());
}

TEST_F(VolumeMapTest, ReRegisteringMovesTheKeyToTheNewVolume) {
    root().WriteFile("volumes.conf",
                     "/mnt/vol1 = " + std::string(kUuid) + "\n/mnt/vol3 = 77aa-new\n");

    EXPECT_EQ(TESKServiceVolumeRegister("sync", "/mnt/vol3/sync", VOLUME_MAP_SERVICE), 0);

    EXPECT_EQ(ReadMap(kServiceMap), (KeyValues{{"web", "0b8e2f54-77a3"}, {"sync", "77aa-new"}}));
}

TEST_F(VolumeMapTest, PathOnNoVolumeLeavesTheMapsUntouched) {
    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/Nowhere/photo", VOLUME_MAP_SERVICE), -1);

    ExpectMapsUntouched();
    EXPECT_THAT(Log(), ElementsAre(LogLine{LOG_ERR,
                                           "service_volume_register.cpp:N Fail to parse "
                                           "volume path from [/mnt/Nowhere/photo]"}));
}

// The second volume's UUID does not fit the 4096-byte buffer, so its lookup
// fails after the path was resolved.
TEST_F(VolumeMapTest, UuidThatCannotBeReadLeavesTheMapsUntouched) {
    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol2/photo", VOLUME_MAP_PACKAGE), -1);

    ExpectMapsUntouched();
    EXPECT_THAT(Log(), ElementsAre(LogLine{LOG_ERR,
                                           "service_volume_register.cpp:N Fail to get "
                                           "uuid of [/mnt/vol2/photo]"}));
}

// Names reach the map only through the key/value writer, which refuses a
// key that would break or add a line, and says why (with control bytes
// shown as '?', so that the name cannot forge a line of the log).
TEST_F(VolumeMapTest, NameThatWouldBreakALineIsRefusedByTheWriter) {
    struct Case {
        std::string name;
        std::string shown;
        std::string why;
    };
    const Case cases[] = {
        {"evil\nroot=x", "evil?root=x", "a key cannot hold '=', which ends the key"},
        {"evil\nroot", "evil?root", "a line break or NUL would end the line early"},
        {"a=b", "a=b", "a key cannot hold '=', which ends the key"},
        {"", "", "an empty key would not read back"},
    };
    for (const Case &c : cases) {
        teskdouble::ClearCapturedLog();
        EXPECT_EQ(TESKServiceVolumeRegister(c.name.c_str(), "/mnt/vol1/x", VOLUME_MAP_SERVICE), -1);
        EXPECT_THAT(Log(),
                    ElementsAre(LogLine{LOG_ERR, "refusals.cpp:N Refused key [" + c.shown +
                                                     "] for [" + kServiceMap + "]: " + c.why +
                                                     "; the key/value file cannot store "
                                                     "it, so choose another one."},
                                LogLine{LOG_ERR,
                                        "service_volume_register.cpp:N Fail to "
                                        "register [" +
                                            c.name + "] to [" + kServiceMap +
                                            "] with volume uuid [" + kUuid + "]"}));
    }
    ExpectMapsUntouched();
}

TEST_F(VolumeMapTest, UnknownMapKindWritesNeitherMap) {
    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/photo", 2), -1);
    EXPECT_EQ(TESKServiceVolumeUnregister("web", 2), -1);

    ExpectMapsUntouched();
    EXPECT_EQ(Log().size(), 2U);
}

TEST_F(VolumeMapTest, WithoutVolumeMapsNothingIsWrittenOrCreated) {
    root().WriteFile("settings.conf", "[platform]\normix = no\n");
    std::filesystem::remove(kPackageMap);

    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/photo", VOLUME_MAP_PACKAGE), 0);
    EXPECT_EQ(TESKServiceVolumeUnregister("web", VOLUME_MAP_SERVICE), 0);

    EXPECT_EQ(ReadText(kServiceMap), serviceMapBefore_);
    EXPECT_FALSE(std::filesystem::exists(kPackageMap));
    EXPECT_THAT(teskdouble::CapturedLog(), IsEmpty());
}

// The maps may be links placed by root (to a file kept on another disk): a
// registration changes the file the link points to and keeps the link. A
// link planted at a map's lock file is not followed: the write fails and
// creates nothing.
TEST_F(VolumeMapTest, ALinkedMapIsChangedAtItsTargetAndALinkedLockIsRefused) {
    namespace fs = std::filesystem;
    const std::string target = std::string(kMapFolder) + "/real/service.map";
    fs::create_directory(std::string(kMapFolder) + "/real");
    fs::rename(kServiceMap, target);
    fs::create_symlink("real/service.map", kServiceMap);

    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/photo", VOLUME_MAP_SERVICE), 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(kServiceMap)));
    EXPECT_EQ(ReadMap(target),
              (KeyValues{{"web", "0b8e2f54-77a3"}, {"sync", kUuid}, {"photo", kUuid}}));

    const std::string victim = std::string(kMapFolder) + "/victim";
    const std::string lock = std::string(kMapFolder) + "/" + tesk::standin::kWriteLockFile;
    fs::remove(lock);
    fs::create_symlink(victim, lock);
    EXPECT_EQ(TESKServiceVolumeRegister("photo", "/mnt/vol1/photo", VOLUME_MAP_PACKAGE), -1);
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(ReadText(kPackageMap), packageMapBefore_);
}

// The answer to "does this system keep volume maps" has no failure value:
// a settings file that cannot be read gives 0, so both calls succeed without
// touching the maps, and the platform's error state holds the reason. A
// caller clears the error state before the call and reads it afterwards.
TEST_F(VolumeMapTest, AMalformedSettingsFileLeavesItsErrorForTheCaller) {
    root().WriteFile("settings.conf", "[platform]\normix = yes\nnot a setting\n");
    for (const auto &call :
         {+[] { return TESKServiceVolumeRegister("photo", "/mnt/vol1/photo", VOLUME_MAP_SERVICE); },
          +[] { return TESKServiceVolumeUnregister("web", VOLUME_MAP_SERVICE); }}) {
        teskdouble::ClearCapturedLog();
        TLIBCErrSetEx(0, "", 0);
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(TLIBCErrGet(), 0x0D04);
        EXPECT_THAT(Log(), ElementsAre(LogLine{LOG_ERR, "refusals.cpp:N Malformed file [" +
                                                            root().Path("settings.conf") +
                                                            "], line 3: expected key = value. "
                                                            "Mend that line; the stand-in does "
                                                            "not use or change the file until "
                                                            "then."}));
    }
    ExpectMapsUntouched();
}

}  // namespace
