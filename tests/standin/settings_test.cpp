// Global setting groups and the device kind.
#include "standin_root.h"

namespace {

class SettingsTest : public StandinTest {
protected:
    // One key stands twice, which is how a group holds a list, and one value has a blank that must
    // survive. The group without keys tells a missing key from a missing group.
    void SetUp() override {
        root().WriteFile("settings.conf",
                         "# skip lists\n"
                         "[pause-all]\n"
                         "skip-action-service = backup\n"
                         "skip-action-service = antivirus engine\n"
                         "other = x\n"
                         "[empty group]\n"
                         "[platform]\n"
                         "ormix = yes\n");
    }

    // Runs the query on a list that already holds the existing entries and copies the list out
    // whatever the result, so a test can also check that a failed call changed nothing.
    static int Get(const char *group, const char *key, Lines &entries, const Lines &existing = {}) {
        ListOwner list(MakeList(existing));
        const int result = TLIBServiceGlobalSettingGet(group, key, list.handle());
        entries = Entries(list.get());
        return result;
    }
};

// The key's two lines become two entries after "system", and the group's other key adds none.
TEST_F(SettingsTest, AppendsEveryEntryOfTheKeyInOrder) {
    Lines entries;
    ASSERT_EQ(Get("pause-all", "skip-action-service", entries, {"system"}), 0);
    EXPECT_EQ(entries, (Lines{"system", "backup", "antivirus engine"}));
}

// The group exists, so a missing key is an empty answer and not an error.
TEST_F(SettingsTest, AKeyTheGroupLacksAppendsNothing) {
    Lines entries;
    EXPECT_EQ(Get("empty group", "skip-action-service", entries, {"system"}), 0);
    EXPECT_EQ(entries, Lines{"system"});
}

// The name is one letter short of "pause-all": group names must match whole, not by their
// beginning.
TEST_F(SettingsTest, AnUnknownGroupFails) {
    Lines entries;
    EXPECT_EQ(Get("pause-al", "skip-action-service", entries, {"system"}), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
    EXPECT_EQ(entries, Lines{"system"});
}

// The device-kind question has no failure value: it answers 0 and leaves
// the error for a caller that cleared the error state before asking.
TEST_F(SettingsTest, AMalformedFileFails) {
    // The last line has a key but no equals sign. That spoils the whole file, so even the platform
    // group, well formed and earlier in it, gives no yes below.
    root().WriteFile("settings.conf",
                     "[platform]\normix = yes\n[pause-all]\nskip-action-service\n");
    Lines entries;
    EXPECT_EQ(Get("pause-all", "skip-action-service", entries), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
    // The call above left the same error code. Without this reset the last check would pass even
    // if the device-kind question set no error.
    TLIBCErrSetEx(0, "", 0);
    EXPECT_EQ(TLIBCIsOrmix(), 0);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
}

TEST_F(SettingsTest, NullArgumentsFail) {
    ListOwner list(MakeList({}));
    // Stands for a handle that is valid but points to no list.
    SzList *nullList = nullptr;
    EXPECT_EQ(TLIBServiceGlobalSettingGet(nullptr, "k", list.handle()), -1);
    EXPECT_EQ(TLIBServiceGlobalSettingGet("g", nullptr, list.handle()), -1);
    EXPECT_EQ(TLIBServiceGlobalSettingGet("g", "k", nullptr), -1);
    EXPECT_EQ(TLIBServiceGlobalSettingGet("g", "k", &nullList), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
}

struct OrmixCase {
    const char *name;
    const char *settings;  // nullptr: no settings file
    int expected;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const OrmixCase &c, std::ostream *out) { *out << c.name; }

class OrmixTest : public StandinTest, public testing::WithParamInterface<OrmixCase> {};

TEST_P(OrmixTest, AnswersFromThePlatformGroup) {
    // Without a text the file is not written, and the fresh root has no settings.conf.
    if (GetParam().settings != nullptr) {
        root().WriteFile("settings.conf", GetParam().settings);
    }
    EXPECT_EQ(TLIBCIsOrmix(), GetParam().expected);
}

// Only the word "yes" under the platform group gives 1; a missing file, group or key and the value
// "1" all give 0.
INSTANTIATE_TEST_SUITE_P(Cases, OrmixTest,
                         testing::Values(OrmixCase{"Yes", "[platform]\normix = yes\n", 1},
                                         OrmixCase{"No", "[platform]\normix = no\n", 0},
                                         OrmixCase{"NoFile", nullptr, 0},
                                         OrmixCase{"NoKey", "[platform]\n", 0},
                                         OrmixCase{"OtherGroup", "[other]\normix = yes\n", 0},
                                         OrmixCase{"NotAWord", "[platform]\normix = 1\n", 0}),
                         [](const testing::TestParamInfo<OrmixCase> &param) {
                             // The name becomes part of the test's name, so googletest needs it
                             // unique and made of letters, digits or underscores.
                             return param.param.name;
                         });

}  // namespace
