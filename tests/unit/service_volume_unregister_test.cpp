// Forgetting the volume of a service or package, on the double.
#include <string>

#include "volume_map_tests.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// "mediahub" is registered in both maps.
class VolumeUnregisterTest : public VolumeMapTest {
protected:
    // The name handed up is the unit under test. The base puts it in each expected log line and
    // compares it with the file recorded for a bad-parameters error.
    VolumeUnregisterTest() : VolumeMapTest("service_volume_unregister.cpp") {}
    void SetUp() override {
        // The base switches the Ormix flag on. Without that, each call would return 0 after its
        // first check and reach neither map.
        VolumeMapTest::SetUp();
        // "web" stands only in the service map, so unregistering it as a package gives the
        // absent-key case. The two values of "mediahub" differ, which shows in a comparison which
        // map was read.
        platform().SetKeyValueFile(kServiceMap, {{"mediahub", "uuid-s"}, {"web", "uuid-w"}});
        platform().SetKeyValueFile(kPackageMap, {{"mediahub", "uuid-p"}});
    }
    // Compares both maps whole, so an added key fails as much as a lost one. The literals repeat
    // what SetUp stores, and the two places must change together.
    static void ExpectMapsUntouched() {
        EXPECT_EQ(platform().KeyValueFile(kServiceMap),
                  (KeyValues{{"mediahub", "uuid-s"}, {"web", "uuid-w"}}));
        EXPECT_EQ(platform().KeyValueFile(kPackageMap), (KeyValues{{"mediahub", "uuid-p"}}));
    }
};

// `key` is a plain pointer, not a std::string, because one of the cases passes null.
struct Arguments {
    std::string name;
    const char *key;
    int mapKind;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Arguments &param, std::ostream *os) { *os << param.name; }

class VolumeUnregisterWithoutMapsTest : public VolumeUnregisterTest,
                                        public testing::WithParamInterface<Arguments> {};

// The last two cases are refused with -1 when Ormix is on. Here they must give 0 like the valid
// ones. The lambda turns `name` into the test's suffix, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(AnyArguments, VolumeUnregisterWithoutMapsTest,
                         testing::Values(Arguments{"Service", "mediahub", VOLUME_MAP_SERVICE},
                                         Arguments{"Package", "mediahub", VOLUME_MAP_PACKAGE},
                                         Arguments{"NullName", nullptr, VOLUME_MAP_SERVICE},
                                         Arguments{"UnknownKind", "mediahub", 3}),
                         [](const auto &test) { return test.param.name; });

TEST_P(VolumeUnregisterWithoutMapsTest, ReturnsAtOnceTouchingNothing) {
    // Takes back the true that the base SetUp stored.
    platform().SetOrmix(false);

    EXPECT_EQ(TESKServiceVolumeUnregister(GetParam().key, GetParam().mapKind), 0);

    // The Ormix check as the sole call proves that it comes before the argument checks: a null
    // name would otherwise add TLIBCErrSetEx.
    EXPECT_THAT(Functions(), ElementsAre("TLIBCIsOrmix"));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
    ExpectMapsUntouched();
}

TEST_F(VolumeUnregisterTest, NullNameRecordsBadParametersAndCallsNothingElse) {
    // The kind is a valid one, so the null name alone causes the refusal.
    EXPECT_EQ(TESKServiceVolumeUnregister(nullptr, VOLUME_MAP_PACKAGE), -1);

    ExpectBadParametersRecordedByTheUnit();
    EXPECT_THAT(Functions(), ElementsAre("TLIBCIsOrmix", "TLIBCErrSetEx"));
    // A null name leaves only the recorded error, while an unknown kind also writes a failure
    // line.
    EXPECT_THAT(platform().LogLines(), IsEmpty());
    ExpectMapsUntouched();
}

// No path and no UUID: the key goes whatever its value, and only from the
// chosen map.
TEST_F(VolumeUnregisterTest, RemovesTheKeyOfTheChosenMapOnly) {
    EXPECT_EQ(TESKServiceVolumeUnregister("mediahub", VOLUME_MAP_PACKAGE), 0);

    // Compares full call texts, arguments included, so a volume lookup before the removal would
    // fail the test.
    EXPECT_THAT(platform().CallTexts(),
                ElementsAre("TLIBCIsOrmix()",
                            "TLIBCFileRemoveKey(" + std::string(kPackageMap) + ", mediahub)"));
    EXPECT_EQ(platform().KeyValueFile(kPackageMap), KeyValues{});
    EXPECT_EQ(platform().KeyValueFile(kServiceMap),
              (KeyValues{{"mediahub", "uuid-s"}, {"web", "uuid-w"}}));

    // Runs on the state the first call left. "mediahub" is still in the service map and goes now,
    // while "web" stays.
    EXPECT_EQ(TESKServiceVolumeUnregister("mediahub", VOLUME_MAP_SERVICE), 0);
    EXPECT_EQ(platform().KeyValueFile(kServiceMap), (KeyValues{{"web", "uuid-w"}}));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

// Registering one name under both kinds writes one key in each map;
// unregistering the package kind leaves the service map's key.
TEST_F(VolumeUnregisterTest, RegisteringBothKindsThenUnregisteringOneLeavesTheOther) {
    // Empties the maps that SetUp filled, so that the comparisons below see only what registering
    // writes.
    platform().SetKeyValueFile(kServiceMap, {});
    platform().SetKeyValueFile(kPackageMap, {});
    // Registering stores the UUID of the volume that holds the path: "/mnt/vol1/sync" lies on
    // "/mnt/vol1", so the value becomes "uuid-1".
    platform().AddVolume("/mnt/vol1", "uuid-1");

    EXPECT_EQ(TESKServiceVolumeRegister("sync", "/mnt/vol1/sync", VOLUME_MAP_SERVICE), 0);
    EXPECT_EQ(TESKServiceVolumeRegister("sync", "/mnt/vol1/sync", VOLUME_MAP_PACKAGE), 0);
    EXPECT_EQ(platform().KeyValueFile(kServiceMap), (KeyValues{{"sync", "uuid-1"}}));
    EXPECT_EQ(platform().KeyValueFile(kPackageMap), (KeyValues{{"sync", "uuid-1"}}));

    EXPECT_EQ(TESKServiceVolumeUnregister("sync", VOLUME_MAP_PACKAGE), 0);
    EXPECT_EQ(platform().KeyValueFile(kServiceMap), (KeyValues{{"sync", "uuid-1"}}));
    EXPECT_EQ(platform().KeyValueFile(kPackageMap), KeyValues{});
}

class VolumeUnregisterRemoveTest : public VolumeUnregisterTest,
                                   public testing::WithParamInterface<MapCallOutcome> {};

// Any negative result of the removal is a failure.
INSTANTIATE_TEST_SUITE_P(AnyNegativeFails, VolumeUnregisterRemoveTest,
                         testing::Values(MapCallOutcome{-1, -1}, MapCallOutcome{-2, -1},
                                         MapCallOutcome{1, 0}));

TEST_P(VolumeUnregisterRemoveTest, FailureNamesTheKeyAndTheMapFile) {
    // The rule sets the result for the success case too. A 1 from the removal must become 0 with
    // no log line, while -2 must become -1, not be passed through.
    platform().Fail("TLIBCFileRemoveKey").Returns(GetParam().result);

    EXPECT_EQ(TESKServiceVolumeUnregister("mediahub", VOLUME_MAP_SERVICE), GetParam().expected);

    ExpectFailureLineOnlyIfFailed(GetParam().expected, "Fail to unregister [mediahub] from [" +
                                                           std::string(kServiceMap) + "]");
}

// The platform's answer for a key that is not there: a failure, here.
TEST_F(VolumeUnregisterTest, AbsentKeyFailsAsThePlatformSays) {
    // No failure is injected here: the double itself refuses, since "web" is missing from the
    // package map.
    EXPECT_EQ(TESKServiceVolumeUnregister("web", VOLUME_MAP_PACKAGE), -1);

    EXPECT_THAT(Log(), ElementsAre(Err("Fail to unregister [web] from [" +
                                       std::string(kPackageMap) + "]")));
    ExpectMapsUntouched();
}

class VolumeUnregisterUnknownKindTest : public VolumeUnregisterTest,
                                        public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(NeitherServiceNorPackage, VolumeUnregisterUnknownKindTest,
                         testing::Values(2, -1, 9));

// The remover is never reached without a file; the line names the kind
// where the file would stand.
TEST_P(VolumeUnregisterUnknownKindTest, FailsWithoutRemovingAndNamesTheKind) {
    EXPECT_EQ(TESKServiceVolumeUnregister("mediahub", GetParam()), -1);

    // TLIBCFileRemoveKey is absent from the list, so the kind is checked before any removal is
    // tried.
    EXPECT_THAT(Functions(), ElementsAre("TLIBCIsOrmix", "TLIBCErrSetEx"));
    EXPECT_THAT(Log(),
                ElementsAre(Err("Fail to unregister [mediahub] from [(no map file for kind " +
                                std::to_string(GetParam()) + ")]")));
    ExpectBadParametersRecordedByTheUnit();
    ExpectMapsUntouched();
}

}  // namespace
