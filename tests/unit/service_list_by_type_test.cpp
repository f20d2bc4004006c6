// Listing by type: which services a mask takes, in which order, what is
// asked of each, and what becomes of the caller's list on every path.
#include <string>

#include "platform_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The seven low bits, one for each type used in the mask table; 0x80 and above are the unknown
// bits tried there.
constexpr unsigned int kAllTypes = 0x7F;

// One registry with a service behind every branch of the walk, registered
// out of alphabetical order so that the registry order shows.
class ListByTypeTest : public PlatformTest {
protected:
    void SetUp() override {
        // An override replaces the base version, so the fixture's own setup must be called first,
        // before services are registered.
        PlatformTest::SetUp();
        Service("ip", {{"ip_sensitive", "yes"}});
        Service("mtu", {{"mtu_sensitive", "yes"}});
        Service("host", {{"hostname_sensitive", "yes"}});
        Service("fileproto", {{"is_file_protocol", "yes"}});
        platform().AddService("app");  // no keys: an application by default
        platform().AddService("explicitapp").Set("is_application", "yes");
        // Matches no type bit, so it must be missing from every expected list, even under a full
        // mask.
        Service("plain", {});
        // A package that is also IP-sensitive and, lacking is_application, an application by
        // default. It tells the package rule apart from the flags: it is listed only when the mask
        // has the package bit.
        platform().AddService("ippkg").Set("is_package", "yes").Set("ip_sensitive", "yes");
        Service("pkg", {{"is_package", "yes"}});
        Service("link", {{"link_sensitive", "yes"}});
        // Every flag is "yes", so nothing but the missing support can keep this service out of a
        // list.
        platform()
            .AddService("unsupported")
            .Supported(false)
            .Set("ip_sensitive", "yes")
            .Set("mtu_sensitive", "yes")
            .Set("hostname_sensitive", "yes")
            .Set("is_file_protocol", "yes")
            .Set("is_application", "yes")
            .Set("is_package", "yes")
            .Set("link_sensitive", "yes");
        // Holds two flags and comes last: under a mask with both bits it must be listed once, at
        // the end.
        Service("ipmtu", {{"ip_sensitive", "yes"}, {"mtu_sensitive", "yes"}});
    }

    // A service that is not an application unless `values` says so.
    static void Service(const std::string &name,
                        const std::vector<std::pair<std::string, std::string>> &values) {
        // A missing is_application counts as "yes", so without this line each service made here
        // would also match SERVICE_TYPE_APP. It is set before the loop so that an entry in
        // `values` can still replace it.
        auto service = platform().AddService(name).Set("is_application", "no");
        for (const auto &[key, value] : values) {
            service.Set(key, value);
        }
    }
};

// `listed` holds just the names the call must add, in registry order, without what the caller's
// list held before.
struct MaskCase {
    const char *label;
    unsigned int mask;
    Names listed;
};

// Adding the package bit does two things: it matches packages and lifts their exclusion.
// SERVICE_TYPE_IP_SENS alone gives ip and ipmtu; with SERVICE_TYPE_PACKAGE it also gives ippkg and
// pkg, each at its registry place. Unknown bits neither match a service nor disturb the known
// bits.
const MaskCase kMaskCases[] = {
    {"none", 0, {}},
    {"only_unknown_bit", 0x80, {}},
    {"only_unknown_bits", 0xFFFFFF80U, {}},
    {"ip", SERVICE_TYPE_IP_SENS, {"ip", "ipmtu"}},
    {"ip_and_packages",
     SERVICE_TYPE_IP_SENS | SERVICE_TYPE_PACKAGE,
     {"ip", "ippkg", "pkg", "ipmtu"}},
    {"mtu", SERVICE_TYPE_MTU_SENS, {"mtu", "ipmtu"}},
    {"ip_and_mtu", SERVICE_TYPE_IP_SENS | SERVICE_TYPE_MTU_SENS, {"ip", "mtu", "ipmtu"}},
    {"hostname", SERVICE_TYPE_HOSTNAME_SENS, {"host"}},
    {"file_protocol", SERVICE_TYPE_FILE_PROTOCOL, {"fileproto"}},
    {"app", SERVICE_TYPE_APP, {"app", "explicitapp"}},
    {"app_and_packages",
     SERVICE_TYPE_APP | SERVICE_TYPE_PACKAGE,
     {"app", "explicitapp", "ippkg", "pkg"}},
    {"packages", SERVICE_TYPE_PACKAGE, {"ippkg", "pkg"}},
    {"link", SERVICE_TYPE_LINK_SENS, {"link"}},
    {"all",
     kAllTypes,
     {"ip", "mtu", "host", "fileproto", "app", "explicitapp", "ippkg", "pkg", "link", "ipmtu"}},
    {"all_and_unknown_bits",
     0xFFFFFFFFU,
     {"ip", "mtu", "host", "fileproto", "app", "explicitapp", "ippkg", "pkg", "link", "ipmtu"}},
};

void PrintTo(const MaskCase &maskCase, std::ostream *os) { *os << maskCase.label; }

class ListByTypeMaskTest : public ListByTypeTest, public testing::WithParamInterface<MaskCase> {};

TEST_P(ListByTypeMaskTest, AppendsTheSupportedServicesOfTheMaskInRegistryOrder) {
    SzList *out = NewList({});
    // Taken before the call, because a push may replace the list behind `out` and the old state
    // could not be read afterwards.
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    const int count = TESKServiceListByType(GetParam().mask, &out);

    // The return value is the length of the caller's list after the call; it equals the number of
    // matches here only because the list starts empty.
    EXPECT_EQ(count, static_cast<int>(GetParam().listed.size()));
    EXPECT_TRUE(OnlyAppended(before, out, GetParam().listed));
    EXPECT_THAT(Log(), IsEmpty());
}

TEST_P(ListByTypeMaskTest, KeepsWhatTheCallersListHeldBefore) {
    // "ip" is also a registered service, so a walk that skipped names already present would fail
    // under the masks that match it.
    SzList *out = NewList({"first", "ip", "last"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    const int count = TESKServiceListByType(GetParam().mask, &out);

    // The three earlier entries count too: the plain IP mask adds ip and ipmtu and returns 5.
    EXPECT_EQ(count, 3 + static_cast<int>(GetParam().listed.size()));
    EXPECT_TRUE(OnlyAppended(before, out, GetParam().listed));
}

INSTANTIATE_TEST_SUITE_P(Masks, ListByTypeMaskTest, testing::ValuesIn(kMaskCases),
                         [](const testing::TestParamInfo<MaskCase> &param) {
                             return std::string(param.param.label);
                         });

TEST_F(ListByTypeTest, ThreeEntriesAndTwoMatchesGiveFiveAndAMovedHandle) {
    SzList *out = NewList({"x", "y", "z"});
    // Kept only to compare handles; the list behind it is gone after the first push, so it must
    // not be used as a list again.
    const SzList *original = out;
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS, &out), 5);

    EXPECT_TRUE(OnlyAppended(before, out, {"ip", "ipmtu"}));
    // Every push moves the list: the caller's variable holds the new handle.
    EXPECT_NE(out, original);
    // The old handle must be dead, so a caller that kept a second copy of it would be left with a
    // dangling pointer.
    EXPECT_FALSE(platform().IsLive(original));
}

TEST_F(ListByTypeTest, UsesOneWorkingListOf1024AndFreesIt) {
    SzList *out = NewList({});
    TESKServiceListByType(SERVICE_TYPE_APP, &out);

    // Filtered to three functions so that the order allocate, enumerate, free can be read off
    // directly, without the support checks, reads and pushes in between.
    const std::vector<teskdouble::Call> lifecycle =
        platform().CallsTo({"TLIBCSzListAlloc", "TLIBServiceEnum", "TLIBCSzListFree"});
    ASSERT_EQ(lifecycle.size(), 3U);
    EXPECT_EQ(lifecycle[0].ToString(), "TLIBCSzListAlloc(1024)");
    // The journal's text for the allocated handle; enumeration must receive the address of exactly
    // this list and not the caller's.
    const std::string working = lifecycle[0].result;
    EXPECT_EQ(lifecycle[1].ToString(), "TLIBServiceEnum(&" + working + ")");
    // The working list must be empty when it is handed over, otherwise stray names would be walked
    // as services.
    EXPECT_THAT(lifecycle[1].lists.at(0), IsEmpty());
    EXPECT_EQ(lifecycle[2].function, "TLIBCSzListFree");
    // Only the first character of the handle's text is checked: pushes move a list, so the handle
    // freed may differ from the one allocated.
    EXPECT_EQ(lifecycle[2].args[0].substr(0, 1), "#");
    // The free is the very last platform call, so nothing can touch the working list after it.
    EXPECT_EQ(platform().Journal().back().function, "TLIBCSzListFree");
}

TEST_F(ListByTypeTest, AnUnsupportedServiceIsNeverAskedAnything) {
    SzList *out = NewList({});
    TESKServiceListByType(kAllTypes, &out);

    for (const teskdouble::Call &call : platform().CallsTo("TLIBServicecfgStrGet")) {
        EXPECT_NE(call.args[0], "unsupported") << call.ToString();
    }
    // One support check for each of the twelve registered services, the unsupported one included:
    // it is asked about support and then dropped before its keys are read.
    EXPECT_THAT(platform().CallsTo("TLIBServiceIsSupport"), testing::SizeIs(12));
}

TEST_F(ListByTypeTest, ANameAlreadyInTheCallersListIsAppendedAgain) {
    SzList *out = NewList({"ip"});
    // One earlier entry plus two matches; duplicates are neither removed nor left out of the
    // count.
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS, &out), 3);
    EXPECT_EQ(Entries(out), Names({"ip", "ip", "ipmtu"}));
}

TEST_F(ListByTypeTest, ServiceWhoseValuesCannotBeReadTakesTheDefaults) {
    // Argument 0 is the service name, so only reads for "ip" fail; the other services keep their
    // stored values.
    platform().Fail("TLIBServicecfgStrGet").WithArg(0, "ip").Returns(-1);
    SzList *out = NewList({});

    // "ip" has is_application stored as "no", but the failed read hides that and the default of 1
    // applies. It is therefore listed through the application bit, still first in registry order.
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS | SERVICE_TYPE_APP, &out), 4);

    // Unreadable: not IP-sensitive, not a package, but an application.
    EXPECT_EQ(Entries(out), Names({"ip", "app", "explicitapp", "ipmtu"}));
}

TEST_F(ListByTypeTest, AFailedAppendLosesOnlyThatName) {
    // Argument 1 of a push is the name being added; the later push of "ipmtu" is not affected.
    platform().Fail("TLIBCSzListPush").WithArg(1, "ip");
    SzList *out = NewList({"x"});

    // Two services match, yet the result is 2 and not 3: it reports the real length of the list,
    // not old entries plus matches. The failed push is not turned into an error.
    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS, &out), 2);
    EXPECT_EQ(Entries(out), Names({"x", "ipmtu"}));
    EXPECT_THAT(Log(), IsEmpty());
}

// The keys read for one service under one mask: the package check first when
// the mask does not ask for packages, then the mask's bits in ascending order
// up to the first that holds.
struct AskedCase {
    // `keysRead` is the exact sequence of reads, so an extra, missing or reordered question fails
    // the case even when the result is right.
    const char *label;
    std::vector<std::pair<std::string, std::string>> values;
    unsigned int mask;
    Names keysRead;
    bool listed;
};

// Rows trace the walk. With the application and package bits set, there is no leading package
// check: is_application is read and is "no", then is_package is read in its own place and matches.
// With all bits and no values, is_application holds by default and ends the walk, so is_package
// and link_sensitive are not read. The ascending-order row writes its mask backwards to show that
// the bit values decide the order.
const AskedCase kAskedCases[] = {
    {"first_match_ends_the_questions",
     {{"ip_sensitive", "yes"}, {"mtu_sensitive", "yes"}},
     SERVICE_TYPE_IP_SENS | SERVICE_TYPE_MTU_SENS,
     {"is_package", "ip_sensitive"},
     true},
    {"bits_in_ascending_order",
     {{"link_sensitive", "yes"}},
     SERVICE_TYPE_LINK_SENS | SERVICE_TYPE_HOSTNAME_SENS | SERVICE_TYPE_IP_SENS,
     {"is_package", "ip_sensitive", "hostname_sensitive", "link_sensitive"},
     true},
    {"package_left_out_before_any_flag",
     {{"is_package", "yes"}, {"ip_sensitive", "yes"}},
     SERVICE_TYPE_IP_SENS,
     {"is_package"},
     false},
    {"package_mask_skips_the_package_check",
     {{"is_package", "yes"}, {"ip_sensitive", "yes"}},
     SERVICE_TYPE_IP_SENS | SERVICE_TYPE_PACKAGE,
     {"ip_sensitive"},
     true},
    {"package_bit_asks_is_package_in_its_place",
     {{"is_package", "yes"}, {"is_application", "no"}},
     SERVICE_TYPE_APP | SERVICE_TYPE_PACKAGE,
     {"is_application", "is_package"},
     true},
    {"empty_mask_asks_only_the_package_check", {}, 0, {"is_package"}, false},
    {"application_by_default",
     {},
     kAllTypes,
     {"ip_sensitive", "mtu_sensitive", "hostname_sensitive", "is_file_protocol", "is_application"},
     true},
    {"no_flag_holds",
     {{"is_application", "no"}},
     kAllTypes,
     {"ip_sensitive", "mtu_sensitive", "hostname_sensitive", "is_file_protocol", "is_application",
      "is_package", "link_sensitive"},
     false},
};

void PrintTo(const AskedCase &askedCase, std::ostream *os) { *os << askedCase.label; }

// Built on the plain fixture, not on ListByTypeTest, so "svc" is the only service and all recorded
// reads belong to it.
class ListByTypeAskedTest : public PlatformTest, public testing::WithParamInterface<AskedCase> {};

TEST_P(ListByTypeAskedTest, AsksOnlyUpToTheFirstMatchingType) {
    auto service = platform().AddService("svc");
    for (const auto &[key, value] : GetParam().values) {
        service.Set(key, value);
    }
    SzList *out = NewList({});

    // The list starts empty, so the returned length is simply 1 for a match and 0 otherwise.
    EXPECT_EQ(TESKServiceListByType(GetParam().mask, &out), GetParam().listed ? 1 : 0);

    Names keysRead;
    for (const teskdouble::Call &call : platform().CallsTo("TLIBServicecfgStrGet")) {
        EXPECT_EQ(call.args[0], "svc");
        keysRead.push_back(call.args[1]);
    }
    EXPECT_EQ(keysRead, GetParam().keysRead);
}

INSTANTIATE_TEST_SUITE_P(Questions, ListByTypeAskedTest, testing::ValuesIn(kAskedCases),
                         [](const testing::TestParamInfo<AskedCase> &param) {
                             return std::string(param.param.label);
                         });

class ListByTypeFailureTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Both services lack keys and so are applications by default. They would match
        // SERVICE_TYPE_APP, which means an untouched list proves that the walk did not go on after
        // the failure.
        platform().AddService("a");
        platform().AddService("b");
    }

    // Nothing of the caller's list changed, nothing logged or recorded.
    static void ExpectCallersListUntouched(const teskdouble::ListSnapshot &before, SzList *out) {
        EXPECT_TRUE(OnlyAppended(before, out, {}));
        EXPECT_THAT(Log(), IsEmpty());
        // Checking for pushes covers the journal and not only the result. It works because NewList
        // fills its list without leaving a push in the journal.
        EXPECT_THAT(platform().CallsTo({"TLIBCErrSetEx", "TLIBCSzListPush"}), IsEmpty());
    }
};

TEST_F(ListByTypeFailureTest, WorkingListNotAllocated) {
    platform().Fail("TLIBCSzListAlloc");
    SzList *out = NewList({"x"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, &out), -1);

    ExpectCallersListUntouched(before, out);
    EXPECT_THAT(platform().CallsTo("TLIBServiceEnum"), IsEmpty());
    // The call may free nothing or free a null handle, but must not free a real list, since the
    // caller's is the only one there is.
    for (const teskdouble::Call &call : platform().CallsTo("TLIBCSzListFree")) {
        EXPECT_EQ(call.args[0], teskdouble::kNull);
    }
}

TEST_F(ListByTypeFailureTest, EnumerationFailed) {
    // Enumeration may fail before or after it has stored a name; in both passes the result is -1
    // and a partial name must not reach the caller.
    for (const Names &partial : {Names{}, Names{"a"}}) {
        // Drops the rule of the previous pass, so only the one set next decides what enumeration
        // does.
        platform().ClearFailures();
        platform().Fail("TLIBServiceEnum").Appends(partial).Returns(-1);
        SzList *out = NewList({"x"});
        const teskdouble::ListSnapshot before = platform().Snapshot(out);

        EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, &out), -1);

        ExpectCallersListUntouched(before, out);
        EXPECT_THAT(platform().CallsTo({"TLIBServiceIsSupport", "TLIBServicecfgStrGet"}),
                    IsEmpty());
        // The early return still owns the working list and has to free it, with or without names
        // in it.
        EXPECT_THAT(platform().LiveLibraryLists(), IsEmpty()) << "working list not freed";
    }
}

TEST_F(ListByTypeFailureTest, EmptyRegistryGivesThePriorCount) {
    // Removes "a" and "b", which SetUp registered.
    platform().Reset();
    SzList *out = NewList({"x", "y"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    // An empty registry is a success: the result is the unchanged length 2, and -1 stays reserved
    // for failures.
    EXPECT_EQ(TESKServiceListByType(kAllTypes, &out), 2);

    ExpectCallersListUntouched(before, out);
}

struct ArgumentCase {
    const char *label;
    bool nullPointer;  // else a pointer to a null handle
    const char *text;
};

// The two conditions are logged in different forms, one with NULL expanded and one without, so the
// text also tells which check refused the call.
const ArgumentCase kArgumentCases[] = {
    {"null_pointer", true, "((void *)0) != ppslOutService"},
    {"null_handle", false, "NULL != *ppslOutService"},
};

void PrintTo(const ArgumentCase &argumentCase, std::ostream *os) { *os << argumentCase.label; }

class ListByTypeArgumentTest : public PlatformTest,
                               public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ListByTypeArgumentTest, IsRefusedWithItsLineAndNothingAllocated) {
    // Gives the walk something to find, so the refusal cannot be mistaken for an empty result.
    platform().AddService("a");
    SzList *handle = nullptr;

    EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_APP, GetParam().nullPointer ? nullptr : &handle),
              -1);

    const std::vector<teskdouble::LogLine> log = Log();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_EQ(log[0].priority, LOG_ERR);
    const testlog::LogPrefix line = testlog::SplitLogPrefix(log[0].text);
    EXPECT_EQ(line.file, "service_list_by_type.cpp");
    EXPECT_GT(line.line, 0);
    EXPECT_EQ(line.message, "Invaild Argument (" + std::string(GetParam().text) + ")=[0]\n");
    // The error call is the whole journal: no working list was allocated and the registry was not
    // enumerated.
    EXPECT_THAT(platform().CallTexts(),
                ElementsAre("TLIBCErrSetEx(3328, service_list_by_type.cpp, " +
                            std::to_string(line.line) + ")"));
    EXPECT_EQ(handle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ListByTypeArgumentTest, testing::ValuesIn(kArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase> &param) {
                             return std::string(param.param.label);
                         });

}  // namespace
