// Recording the volume of a service or package in its map file, on the
// double.
#include <string>

#include "volume_map_tests.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Lies under /mnt/vol1, the volume SetUp() registers, so it parses and its UUID lookup gives
// kUuid.
constexpr const char *kPath = "/mnt/vol1/.apps/mediahub";
constexpr const char *kUuid = "5f0e7c1a-93b2-4d7e-8f11-2c64a0b9d3e1";

class VolumeRegisterTest : public VolumeMapTest {
protected:
    VolumeRegisterTest() : VolumeMapTest("service_volume_register.cpp") {}
    void SetUp() override {
        VolumeMapTest::SetUp();
        platform().AddVolume("/mnt/vol1", kUuid);
        // One earlier entry in the service map and no package map at all: ExpectMapsUntouched()
        // relies on exactly this start.
        platform().SetKeyValueFile(kServiceMap, {{"web", "old-uuid"}});
    }
    // Compares the whole service map, so an added, changed or dropped entry fails. The package map
    // must still not exist, so creating it, even empty, counts as a change.
    static void ExpectMapsUntouched() {
        EXPECT_EQ(platform().KeyValueFile(kServiceMap), (KeyValues{{"web", "old-uuid"}}));
        EXPECT_FALSE(platform().KeyValueFileExists(kPackageMap));
    }
};

struct Arguments {
    std::string name;
    // Raw pointers so that cases can pass null, which a std::string member could not hold.
    const char *key;
    const char *path;
    int mapKind;
};

void PrintTo(const Arguments &param, std::ostream *os) { *os << param.name; }

class VolumeRegisterWithoutMapsTest : public VolumeRegisterTest,
                                      public testing::WithParamInterface<Arguments> {};

INSTANTIATE_TEST_SUITE_P(
    AnyArguments, VolumeRegisterWithoutMapsTest,
    testing::Values(Arguments{"Service", "mediahub", kPath, VOLUME_MAP_SERVICE},
                    Arguments{"Package", "mediahub", kPath, VOLUME_MAP_PACKAGE},
                    Arguments{"NullName", nullptr, kPath, VOLUME_MAP_SERVICE},
                    Arguments{"NullPath", "mediahub", nullptr, VOLUME_MAP_PACKAGE},
                    Arguments{"UnknownKind", "mediahub", kPath, 7}),
    [](const auto &test) { return test.param.name; });

// The cases include arguments that are refused elsewhere: a null name, a null path and kind 7.
// Here each of them returns 0 and no error is recorded.
TEST_P(VolumeRegisterWithoutMapsTest, ReturnsAtOnceTouchingNothing) {
    platform().SetOrmix(false);
    const Arguments &arguments = GetParam();

    EXPECT_EQ(TESKServiceVolumeRegister(arguments.key, arguments.path, arguments.mapKind), 0);

    // A single recorded call shows that the platform check comes before the arguments are looked
    // at.
    EXPECT_THAT(Functions(), ElementsAre("TLIBCIsOrmix"));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
    ExpectMapsUntouched();
}

class VolumeRegisterNullArgumentTest : public VolumeRegisterTest,
                                       public testing::WithParamInterface<Arguments> {};

INSTANTIATE_TEST_SUITE_P(
    NullNameOrPath, VolumeRegisterNullArgumentTest,
    testing::Values(Arguments{"NullName", nullptr, kPath, VOLUME_MAP_SERVICE},
                    Arguments{"NullPath", "mediahub", nullptr, VOLUME_MAP_SERVICE},
                    Arguments{"BothNull", nullptr, nullptr, VOLUME_MAP_PACKAGE}),
    [](const auto &test) { return test.param.name; });

TEST_P(VolumeRegisterNullArgumentTest, RecordsBadParametersAndCallsNothingElse) {
    const Arguments &arguments = GetParam();

    EXPECT_EQ(TESKServiceVolumeRegister(arguments.key, arguments.path, arguments.mapKind), -1);

    ExpectBadParametersRecordedByTheUnit();
    // The check for null sits between the platform check and the parse, so neither
    // VolumePathParseEx nor the writer is reached.
    EXPECT_THAT(Functions(), ElementsAre("TLIBCIsOrmix", "TLIBCErrSetEx"));
    // Unlike the later failures, this one shows in the error record and the result, not in the
    // log.
    EXPECT_THAT(platform().LogLines(), IsEmpty());
    ExpectMapsUntouched();
}

struct MapChoice {
    std::string name;
    int mapKind;
    std::string file;
};

void PrintTo(const MapChoice &param, std::ostream *os) { *os << param.name; }

class VolumeRegisterMapTest : public VolumeRegisterTest,
                              public testing::WithParamInterface<MapChoice> {};

INSTANTIATE_TEST_SUITE_P(ServiceOrPackage, VolumeRegisterMapTest,
                         testing::Values(MapChoice{"Service", VOLUME_MAP_SERVICE, kServiceMap},
                                         MapChoice{"Package", VOLUME_MAP_PACKAGE, kPackageMap}),
                         [](const auto &test) { return test.param.name; });

// The parse only checks the path; the UUID lookup is given the same path,
// not one derived from the parse.
TEST_P(VolumeRegisterMapTest, StoresTheNameWithTheVolumeUuidInTheChosenMap) {
    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", kPath, GetParam().mapKind), 0);

    // CallTexts() without a filter is the full sequence: check the platform, parse, look up the
    // UUID, write once. An extra or reordered call fails.
    EXPECT_THAT(
        platform().CallTexts(),
        ElementsAre("TLIBCIsOrmix()", "VolumePathParseEx(" + std::string(kPath) + ", zeroed)",
                    "TESKFSUuidGet(" + std::string(kPath) + ", zeroed, 4096)",
                    "TLIBCFileSetKeyValue(" + GetParam().file + ", mediahub, " + kUuid + ", 0)"));
    EXPECT_EQ(platform().KeyValueFile(GetParam().file)["mediahub"], kUuid);
    // The test looks for the key instead of comparing the whole file, because the service map
    // still holds web when the package map is the one chosen.
    const std::string other = GetParam().file == kServiceMap ? kPackageMap : kServiceMap;
    EXPECT_EQ(platform().KeyValueFile(other).count("mediahub"), 0U);
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

// The parse is the gate for the rest, so a path outside the registered volume must stop before the
// lookup.
TEST_F(VolumeRegisterTest, PathOnNoVolumeIsNamedAndNothingIsLookedUpOrWritten) {
    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", "/nowhere/mediahub", VOLUME_MAP_SERVICE), -1);

    EXPECT_THAT(Log(), ElementsAre(Err("Fail to parse volume path from [/nowhere/mediahub]")));
    EXPECT_THAT(platform().CallsTo({"TESKFSUuidGet", "TLIBCFileSetKeyValue"}), IsEmpty());
    ExpectMapsUntouched();
}

TEST_F(VolumeRegisterTest, UnreadableUuidIsNamedAndNothingIsWritten) {
    // The path itself parses, so the failure lies in the lookup alone. The package kind is used,
    // and its map must not come into being.
    platform().Fail("TESKFSUuidGet");

    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", kPath, VOLUME_MAP_PACKAGE), -1);

    EXPECT_THAT(Log(), ElementsAre(Err("Fail to get uuid of [" + std::string(kPath) + "]")));
    EXPECT_THAT(platform().CallsTo("TLIBCFileSetKeyValue"), IsEmpty());
    ExpectMapsUntouched();
}

class VolumeRegisterWriteTest : public VolumeRegisterTest,
                                public testing::WithParamInterface<MapCallOutcome> {};

// Only exactly -1 from the writer is a failure.
INSTANTIATE_TEST_SUITE_P(OnlyMinusOneFails, VolumeRegisterWriteTest,
                         testing::Values(MapCallOutcome{-1, -1}, MapCallOutcome{-2, 0},
                                         MapCallOutcome{1, 0}));

TEST_P(VolumeRegisterWriteTest, FailureNamesKeyMapFileAndUuidInOneLine) {
    // Replaces the writer's result by the case's value: -1 gives -1, while -2 and 1 both give 0.
    platform().Fail("TLIBCFileSetKeyValue").Returns(GetParam().result);

    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", kPath, VOLUME_MAP_SERVICE),
              GetParam().expected);

    // The text is built for all three cases, but is expected in the log just for the one whose
    // result is -1.
    const std::string failure = "Fail to register [mediahub] to [" + std::string(kServiceMap) +
                                "] with volume uuid [" + kUuid + "]";
    ExpectFailureLineOnlyIfFailed(GetParam().expected, failure);
}

class VolumeRegisterUnknownKindTest : public VolumeRegisterTest,
                                      public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(NeitherServiceNorPackage, VolumeRegisterUnknownKindTest,
                         testing::Values(2, -1, 100));

// The parse and the UUID lookup still come first; the writer is never
// reached without a file, and the line names the kind where the file would
// stand.
TEST_P(VolumeRegisterUnknownKindTest, FailsWithoutWritingAndNamesTheKind) {
    const int kind = GetParam();

    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", kPath, kind), -1);

    // The error is set after the UUID lookup and takes the place of the write, so an unknown kind
    // goes through the same parse and lookup as a known one.
    EXPECT_THAT(Functions(),
                ElementsAre("TLIBCIsOrmix", "VolumePathParseEx", "TESKFSUuidGet", "TLIBCErrSetEx"));
    EXPECT_THAT(Log(),
                ElementsAre(Err("Fail to register [mediahub] to [(no map file for kind " +
                                std::to_string(kind) + ")] with volume uuid [" + kUuid + "]")));
    // Unlike a null name, an unknown kind gives both an error record and a log line.
    ExpectBadParametersRecordedByTheUnit();
    ExpectMapsUntouched();
}

TEST_F(VolumeRegisterTest, UnknownKindWithAPathOnNoVolumeFailsTheParseFirst) {
    EXPECT_EQ(TESKServiceVolumeRegister("mediahub", "/nowhere/mediahub", 5), -1);

    EXPECT_THAT(Log(), ElementsAre(Err("Fail to parse volume path from [/nowhere/mediahub]")));
    // With both the path and the kind bad, the path decides: no bad-parameter error is set,
    // because the kind has not been looked at yet.
    EXPECT_THAT(platform().CallsTo({"TESKFSUuidGet", "TLIBCErrSetEx"}), IsEmpty());
}

}  // namespace
