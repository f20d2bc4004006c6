// Volumes and shares: a path resolves to the volume whose mount path is its
// longest prefix on a component boundary; shares lie on the volume that
// holds their path.
#include <filesystem>

#include "standin_root.h"
#include "tesksdk.h"

namespace {

// The order of the lines gives the index the tests expect: uuid-1 is 0, uuid-10 is 1, uuid-nested
// is 2 and uuid-blank is 3, with the remark line not counted. The mount paths are picked to
// collide: one is the beginning of another's text, one lies inside another, one ends in a slash
// and one holds a blank.
constexpr const char *kVolumes =
    "# mount path = UUID\n"
    "/mnt/vol1 = uuid-1\n"
    "/mnt/vol10 = uuid-10\n"
    "/mnt/vol1/nested/ = uuid-nested\n"
    "/mnt/My Volume = uuid-blank\n";

// Whole lies on the mount path itself, and Media has no blanks around its sign and surplus slashes
// in its path; both must still be found. ShareEnumTest expects the shares in the order of these
// lines.
constexpr const char *kShares =
    "Public = /mnt/vol1/Public\n"
    "Deep = /mnt/vol1/nested/deep\n"
    "Ten = /mnt/vol10/ten\n"
    "Whole = /mnt/vol1\n"
    "Media=/mnt/vol1//Media/\n";

class SdkTest : public StandinTest {
protected:
    // Both tables are in place before each test body; a test that needs other volumes writes
    // volumes.conf again or removes it.
    void SetUp() override {
        root().WriteFile("volumes.conf", kVolumes);
        root().WriteFile("shares.conf", kShares);
    }
};

// The path is the input and the rest is what the calls must give. With index -1 the last three
// fields are not looked at.
struct PathCase {
    const char *path;
    int index;  // -1: no volume holds it
    const char *mount;
    const char *relative;
    const char *uuid;
};

// Cases print by name: their padding bytes are never read.
void PrintTo(const PathCase &c, std::ostream *out) { *out << c.path; }

class VolumePathTest : public SdkTest, public testing::WithParamInterface<PathCase> {};

TEST_P(VolumePathTest, ResolvesToTheLongestMountPathOnAComponentBoundary) {
    const PathCase &c = GetParam();
    VolumePath record{};
    char uuid[4096] = {};
    // For a path on no volume both calls must fail, and there is no record to compare.
    if (c.index < 0) {
        EXPECT_EQ(VolumePathParseEx(c.path, &record), -1);
        EXPECT_EQ(TESKFSUuidGet(c.path, uuid, sizeof uuid), -1);
        return;
    }
    ASSERT_EQ(VolumePathParseEx(c.path, &record), 0);
    EXPECT_EQ(record.volumeIndex, c.index);
    EXPECT_STREQ(record.mountPath, c.mount);
    EXPECT_STREQ(record.relativePath, c.relative);
    ASSERT_EQ(TESKFSUuidGet(c.path, uuid, sizeof uuid), 0);
    EXPECT_STREQ(uuid, c.uuid);
}

// "/mnt/vol10/x" starts with the text "/mnt/vol1", but the next character is "0" and not a slash,
// so index 1 wins. In the same way "nestedX" is a plain name on volume 0. Dots and doubled slashes
// are resolved before the match: "/mnt//vol1/./nested/../x" counts as "/mnt/vol1/x", and
// "/mnt/vol1/../vol2" leaves the volume and matches none.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumePathTest,
    testing::Values(PathCase{"/mnt/vol1/Public", 0, "/mnt/vol1", "Public", "uuid-1"},
                    PathCase{"/mnt/vol1", 0, "/mnt/vol1", "", "uuid-1"},
                    PathCase{"/mnt/vol1/", 0, "/mnt/vol1", "", "uuid-1"},
                    PathCase{"/mnt/vol10/x", 1, "/mnt/vol10", "x", "uuid-10"},
                    PathCase{"/mnt/vol1/nested/a/b", 2, "/mnt/vol1/nested", "a/b", "uuid-nested"},
                    PathCase{"/mnt/vol1/nestedX", 0, "/mnt/vol1", "nestedX", "uuid-1"},
                    PathCase{"/mnt//vol1/./nested/../x", 0, "/mnt/vol1", "x", "uuid-1"},
                    PathCase{"/mnt/My Volume/a b", 3, "/mnt/My Volume", "a b", "uuid-blank"},
                    PathCase{"/mnt/vol", -1, "", "", ""}, PathCase{"/share", -1, "", "", ""},
                    PathCase{"/mnt/vol1/../vol2", -1, "", "", ""},
                    PathCase{"mnt/vol1", -1, "", "", ""},  // relative
                    PathCase{"", -1, "", "", ""}));

TEST_F(SdkTest, AUuidThatDoesNotFitFails) {
    // Left uninitialised, so the empty string expected below can only come from the failing call
    // itself.
    char uuid[6];
    EXPECT_EQ(TESKFSUuidGet("/mnt/vol1/x", uuid, sizeof uuid), -1);  // "uuid-1" needs 7
    EXPECT_EQ(TLIBCErrGet(), 0x0D07);
    EXPECT_STREQ(uuid, "");
    // The smallest buffer that works: six characters and the terminating zero.
    char fits[7];
    EXPECT_EQ(TESKFSUuidGet("/mnt/vol1/x", fits, sizeof fits), 0);
    EXPECT_STREQ(fits, "uuid-1");
}

// The mount path "/" is itself the separator, so the boundary rule needs care here: "/etc/x" must
// give "etc/x" without losing a letter or keeping a slash. "/data" is longer and still wins over
// "/" for "/data/x".
TEST_F(SdkTest, AVolumeRootFolderHoldsEveryPath) {
    root().WriteFile("volumes.conf", "/ = uuid-root\n/data = uuid-data\n");
    VolumePath record{};
    ASSERT_EQ(VolumePathParseEx("/etc/x", &record), 0);
    EXPECT_STREQ(record.mountPath, "/");
    EXPECT_STREQ(record.relativePath, "etc/x");
    ASSERT_EQ(VolumePathParseEx("/data/x", &record), 0);
    EXPECT_STREQ(record.mountPath, "/data");
}

// The shares are the entries the call must add, in table order; a failing call has none.
struct ShareCase {
    const char *mount;
    int result;
    Lines shares;
};

void PrintTo(const ShareCase &c, std::ostream *out) { *out << c.mount; }

class ShareEnumTest : public SdkTest, public testing::WithParamInterface<ShareCase> {};

TEST_P(ShareEnumTest, ListsTheSharesOnTheVolumeMountedExactlyThere) {
    // The list starts with an entry, which shows that the call appends to what is there and, when
    // it fails, leaves the list as it was.
    ListOwner list(MakeList({"kept"}));
    EXPECT_EQ(TESKShareEnumByMntPath(list.handle(), GetParam().mount), GetParam().result);
    Lines expected{"kept"};
    expected.insert(expected.end(), GetParam().shares.begin(), GetParam().shares.end());
    EXPECT_EQ(Entries(list.get()), expected);
}

// Deep is missing under "/mnt/vol1" although its path begins so, because the nested volume is the
// longer match and holds it. A volume without shares succeeds and adds nothing, while a path that
// is no mount path fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareEnumTest,
    testing::Values(ShareCase{"/mnt/vol1", 0, {"Public", "Whole", "Media"}},
                    ShareCase{"/mnt/vol1/", 0, {"Public", "Whole", "Media"}},
                    ShareCase{"/mnt/vol1/nested", 0, {"Deep"}}, ShareCase{"/mnt/vol10", 0, {"Ten"}},
                    ShareCase{"/mnt/My Volume", 0, {}},
                    ShareCase{"/mnt/vol1/Public", -1, {}},  // inside a volume, not its mount
                    ShareCase{"/share", -1, {}}, ShareCase{"relative", -1, {}}));

TEST_F(SdkTest, MalformedOrMissingTablesFail) {
    // "/a" and "/a/" are the same mount path once the trailing slash is dropped, so the whole
    // table is refused, even for a path that would match either line.
    root().WriteFile("volumes.conf", "/a = uuid\n/a/ = again\n");  // one mount path twice
    VolumePath record{};
    EXPECT_EQ(VolumePathParseEx("/a/x", &record), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D04);
    // A missing table has an error code different from that of a malformed one.
    std::filesystem::remove(root().Path("volumes.conf"));
    EXPECT_EQ(VolumePathParseEx("/a/x", &record), -1);
    EXPECT_EQ(TLIBCErrGet(), 0x0D06);
    // shares.conf is still there, but without the volumes no share can be placed, so the listing
    // fails too.
    ListOwner list(MakeList({}));
    EXPECT_EQ(TESKShareEnumByMntPath(list.handle(), "/a"), -1);
}

TEST_F(SdkTest, NullArgumentsFail) {
    VolumePath record{};
    char uuid[8];
    ListOwner list(MakeList({}));
    // A handle can be null in two ways, as a null pointer or as a pointer to a null list, and both
    // must be refused.
    SzList *nullList = nullptr;
    EXPECT_EQ(VolumePathParseEx(nullptr, &record), -1);
    EXPECT_EQ(VolumePathParseEx("/mnt/vol1", nullptr), -1);
    EXPECT_EQ(TESKFSUuidGet(nullptr, uuid, 8), -1);
    EXPECT_EQ(TESKFSUuidGet("/mnt/vol1", nullptr, 8), -1);
    EXPECT_EQ(TESKFSUuidGet("/mnt/vol1", uuid, 0), -1);
    EXPECT_EQ(TESKShareEnumByMntPath(nullptr, "/mnt/vol1"), -1);
    EXPECT_EQ(TESKShareEnumByMntPath(&nullList, "/mnt/vol1"), -1);
    EXPECT_EQ(TESKShareEnumByMntPath(list.handle(), nullptr), -1);
    EXPECT_EQ(TLIBCErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
