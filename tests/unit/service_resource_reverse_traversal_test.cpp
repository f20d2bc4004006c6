// Finding the services that use a share, or any share on a volume, on the
// double.
#include <climits>
#include <string>
#include <vector>

#include "log_lines.h"
#include "platform_fixture.h"

namespace {

using teskdouble::LogLine;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

constexpr const char *kVolume = "/mnt/vol1";

class ReverseTraversalTest : public PlatformTest {
protected:
    // docs and music lie on the volume under test and "other" on a second one, so a volume search
    // has shares to accept as well as one to reject.
    void SetUp() override {
        PlatformTest::SetUp();
        platform().AddVolume(kVolume, "uuid-1");
        platform().AddVolume("/mnt/vol2", "uuid-2");
        platform().AddShare("docs", kVolume);
        platform().AddShare("music", kVolume);
        platform().AddShare("other", "/mnt/vol2");
    }

    static void AddShareUser(const std::string &name, std::vector<std::string> shares) {
        platform().AddService(name).List(TLIB_SERVICECFG_SHARE, std::move(shares));
    }
    // Makes a service that names the volume itself, as opposed to one that reaches it through a
    // share.
    static void AddVolumeUser(const std::string &name) {
        platform().AddService(name).List(TLIB_SERVICECFG_VOLUME, {kVolume});
    }
    static std::vector<std::string> JournalFunctions() {
        std::vector<std::string> functions;
        for (const teskdouble::Call &call : platform().Journal()) {
            functions.push_back(call.function);
        }
        return functions;
    }
};

struct BadArgument {
    std::string name;
    const char *resource;
    int category;
    // False passes a null pointer in place of the address of the list handle.
    bool pointer;
    // False passes a valid address whose handle is null, which is a separate check from the one
    // above.
    bool handle;
};

void PrintTo(const BadArgument &param, std::ostream *os) { *os << param.name; }

class ReverseTraversalBadArgumentTest : public ReverseTraversalTest,
                                        public testing::WithParamInterface<BadArgument> {};

// TLIB_SERVICECFG_UPSTART_JOB is a defined category yet is refused like 0 and 3, so the accepted
// ones are a narrower set than the constants.
INSTANTIATE_TEST_SUITE_P(
    Refused, ReverseTraversalBadArgumentTest,
    testing::Values(BadArgument{"NullResource", nullptr, TLIB_SERVICECFG_SHARE, true, true},
                    BadArgument{"NullPointer", "docs", TLIB_SERVICECFG_SHARE, false, true},
                    BadArgument{"NullHandle", "docs", TLIB_SERVICECFG_SHARE, true, false},
                    BadArgument{"CategoryZero", "docs", 0, true, true},
                    BadArgument{"CategoryThree", "docs", 3, true, true},
                    BadArgument{"UpstartJobCategory", "docs", TLIB_SERVICECFG_UPSTART_JOB, true,
                                true}),
    [](const auto &test) { return test.param.name; });

// Unlike the rename call, a refused search logs nothing; the recorded error and the result -1 are
// all the caller gets.
TEST_P(ReverseTraversalBadArgumentTest, RecordsBadParametersBeforeAnyRegistryCall) {
    const BadArgument &argument = GetParam();
    AddShareUser("a", {"docs"});
    SzList *out = argument.handle ? NewList({"x"}) : nullptr;
    // The snapshot lets the end of the test prove that a list handed in with a bad argument was
    // not changed.
    const teskdouble::ListSnapshot before =
        out != nullptr ? platform().Snapshot(out) : teskdouble::ListSnapshot{};

    EXPECT_EQ(TESKServiceResourceReverseTraversal(argument.resource, argument.category,
                                                  argument.pointer ? &out : nullptr),
              -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), "service_resource_reverse_traversal.cpp");
    EXPECT_GT(platform().ErrorLine(), 0);
    // Creating the caller's list and taking its snapshot leave no journal entries, so the single
    // one here comes from the tested call.
    EXPECT_THAT(JournalFunctions(), ElementsAre("TLIBCErrSetEx"));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
    if (out != nullptr) {
        EXPECT_TRUE(OnlyAppended(before, out, {}));
    }
}

// Direct users come in registry order with no duplicate test: a name the
// caller's list held already is appended again.
TEST_F(ReverseTraversalTest, ShareAppendsItsDirectUsersAfterTheCallersNames) {
    AddShareUser("a", {"music", "docs"});
    AddShareUser("b", {"docs"});
    // "Docs" differs from "docs" by case alone, so c is asked but not appended.
    AddShareUser("c", {"Docs", "other"});
    AddShareUser("d", {"docs"});
    SzList *out = NewList({"x", "b"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal("docs", TLIB_SERVICECFG_SHARE, &out), 0);

    // The caller's x, b stay in front and the whole list reads x, b, a, b, d.
    EXPECT_TRUE(OnlyAppended(before, out, {"a", "b", "d"}));
    EXPECT_THAT(
        platform().CallTexts({"TLIBServicecfgInfoFind"}),
        ElementsAre("TLIBServicecfgInfoFind(a, docs, 2)", "TLIBServicecfgInfoFind(b, docs, 2)",
                    "TLIBServicecfgInfoFind(c, docs, 2)", "TLIBServicecfgInfoFind(d, docs, 2)"));
    // Searching by share needs one find call per service; the shares of a volume and the full
    // share lists are not fetched.
    EXPECT_THAT(platform().CallsTo({"TESKShareEnumByMntPath", "TLIBServicecfgInfoGet"}), IsEmpty());
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(ReverseTraversalTest, ShareThatNoServiceUsesLeavesTheListAlone) {
    AddShareUser("a", {"music"});
    // b uses the volume that holds docs, yet that does not make it a user of the share: the link
    // is followed from volume to shares and not back.
    AddVolumeUser("b");
    SzList *out = NewList({"x"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal("docs", TLIB_SERVICECFG_SHARE, &out), 0);

    EXPECT_TRUE(OnlyAppended(before, out, {}));
}

// Only exactly 1 means "listed".
class ReverseTraversalFindResultTest : public ReverseTraversalTest,
                                       public testing::WithParamInterface<int> {};

// Zero is the ordinary "not listed" answer, and the larger values would expose a test for non-zero
// or for greater than zero.
INSTANTIATE_TEST_SUITE_P(NeitherOneNorNegative, ReverseTraversalFindResultTest,
                         testing::Values(0, 2, 5, INT_MAX));

TEST_P(ReverseTraversalFindResultTest, LeavesTheServiceOut) {
    AddShareUser("a", {"docs"});
    AddShareUser("b", {"docs"});
    // The scripted answer applies to a alone, though a really lists the share; b gets the true
    // answer and must still be found.
    platform().Fail("TLIBServicecfgInfoFind").WithArg(0, "a").Returns(GetParam()).WithoutError();
    SzList *out = NewList({});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal("docs", TLIB_SERVICECFG_SHARE, &out), 0);

    EXPECT_TRUE(OnlyAppended(before, out, {"b"}));
}

// s1 matches, s2 does not and s3 fails, so three find calls are made and s4 and s5 are not
// reached. The call returns -1 but s1 stays in the list, so on failure a caller can be left with a
// partial result.
TEST_F(ReverseTraversalTest, FindFailingForTheThirdOfFiveKeepsTheUsersBeforeIt) {
    for (const char *name : {"s1", "s2", "s3", "s4", "s5"}) {
        AddVolumeUser(name);
    }
    // Emptying s2's list puts a plain non-match before the failure, which keeps "asked" and
    // "appended" apart: three asked, one appended.
    platform().Service("s2").List(TLIB_SERVICECFG_VOLUME, {});
    platform().Fail("TLIBServicecfgInfoFind").WithArg(0, "s3");
    SzList *out = NewList({});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal(kVolume, TLIB_SERVICECFG_VOLUME, &out), -1);

    EXPECT_TRUE(OnlyAppended(before, out, {"s1"}));
    EXPECT_EQ(platform().CallsTo("TLIBServicecfgInfoFind").size(), 3U);
    EXPECT_THAT(platform().CallsTo({"TESKShareEnumByMntPath", "TLIBServicecfgInfoGet"}), IsEmpty());
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

TEST_F(ReverseTraversalTest, FailedEnumerationLeavesTheListAlone) {
    AddShareUser("a", {"docs"});
    platform().Fail("TLIBServiceEnum");
    SzList *out = NewList({"x"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal("docs", TLIB_SERVICECFG_SHARE, &out), -1);

    EXPECT_TRUE(OnlyAppended(before, out, {}));
    EXPECT_THAT(platform().CallsTo("TLIBServicecfgInfoFind"), IsEmpty());
}

// Direct users of the volume first, then the users of its shares, each in
// registry order; a service is appended once however it uses the volume,
// and a share user the caller listed already is not appended again.
TEST_F(ReverseTraversalTest, VolumeAppendsDirectUsersThenShareUsersOnce) {
    AddShareUser("alpha", {"music"});
    AddVolumeUser("beta");
    // beta uses the volume both directly and through docs, so it would come twice without the
    // duplicate test in the second pass.
    platform().Service("beta").List(TLIB_SERVICECFG_SHARE, {"docs"});
    AddShareUser("gamma", {"docs", "music"});
    AddShareUser("delta", {"other"});
    AddShareUser("epsilon", {"docs"});
    AddVolumeUser("zeta");
    AddShareUser("eta", {"music"});
    // epsilon does use docs, but its shares cannot be read. It is left out without a log line, and
    // the result is still 0.
    platform().Fail("TLIBServicecfgInfoGet").WithArg(0, "epsilon");
    // eta uses music and would be a share user, so its absence from the appended names shows that
    // the caller's own entries count as duplicates.
    SzList *out = NewList({"eta"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal(kVolume, TLIB_SERVICECFG_VOLUME, &out), 0);

    // The first pass finds beta and zeta. The second adds alpha through music and gamma through
    // docs, gamma just once despite two matching shares; delta's share lies on the other volume.
    EXPECT_TRUE(OnlyAppended(before, out, {"beta", "zeta", "alpha", "gamma"}));
    EXPECT_THAT(platform().CallTexts({"TESKShareEnumByMntPath"}),
                ElementsAre(testing::EndsWith(", /mnt/vol1)")));
    EXPECT_THAT(platform().LogLines(), IsEmpty());

    // One scratch list, emptied before each service's shares are read into it.
    const std::vector<teskdouble::Call> reads =
        platform().CallsTo({"TLIBCSzListRemoveAll", "TLIBServicecfgInfoGet"});
    // Seven services with one emptying and one read each give 14 calls, so beta and zeta are read
    // too although they are in the list already.
    ASSERT_EQ(reads.size(), 14U);
    const std::string scratch = reads[0].args[0];
    const std::vector<std::string> services = platform().ServiceNames();
    for (size_t i = 0; i < services.size(); ++i) {
        EXPECT_EQ(reads[2 * i].ToString(), "TLIBCSzListRemoveAll(" + scratch + ")");
        EXPECT_EQ(reads[2 * i + 1].ToString(),
                  "TLIBServicecfgInfoGet(" + services[i] + ", 2, &" + scratch + ")");
    }
}

// The volume's shares are fetched before it matters whether there are services, so even an empty
// registry costs one enumeration of shares.
TEST_F(ReverseTraversalTest, EmptyRegistryStillListsTheVolumesShares) {
    SzList *out = NewList({"x"});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);

    EXPECT_EQ(TESKServiceResourceReverseTraversal(kVolume, TLIB_SERVICECFG_VOLUME, &out), 0);

    EXPECT_TRUE(OnlyAppended(before, out, {}));
    EXPECT_EQ(platform().CallsTo("TESKShareEnumByMntPath").size(), 1U);
}

TEST_F(ReverseTraversalTest, SharesThatCannotBeListedFailWithTheirLine) {
    AddVolumeUser("beta");
    AddShareUser("alpha", {"docs"});
    platform().Fail("TESKShareEnumByMntPath");
    // The same failure is tried with two services and then with none, to show that it is reported
    // even when no service could have matched.
    for (const bool emptyRegistry : {false, true}) {
        SCOPED_TRACE(emptyRegistry ? "empty registry" : "two services");
        if (emptyRegistry) {
            platform().RemoveService("beta");
            platform().RemoveService("alpha");
        }
        // Each pass expects exactly one log line, so the line from the pass before has to go
        // first.
        platform().ClearLog();
        SzList *out = NewList({});
        const teskdouble::ListSnapshot before = platform().Snapshot(out);

        EXPECT_EQ(TESKServiceResourceReverseTraversal(kVolume, TLIB_SERVICECFG_VOLUME, &out), -1);

        // beta was found by the direct pass before the shares were asked for, and it stays in the
        // list although the call returns -1.
        EXPECT_TRUE(OnlyAppended(before, out, emptyRegistry ? Names{} : Names{"beta"}));
        EXPECT_THAT(testlog::WithoutLineNumbers(platform().LogLines()),
                    ElementsAre(LogLine{LOG_ERR,
                                        "service_resource_reverse_traversal.cpp:N failed "
                                        "to enum share in /mnt/vol1"}));
    }
}

struct AllocationFailure {
    int category;
    // Counted from 1 over the allocations of the tested call; the caller's own list from NewList
    // does not count.
    int failingAllocation;
    // What the list has gained by the time of the failure: nothing if the service list is missing,
    // beta once the direct pass is over.
    Names appended;
};

void PrintTo(const AllocationFailure &param, std::ostream *os) {
    *os << "category " << param.category << ", allocation " << param.failingAllocation;
}

class ReverseTraversalAllocationTest : public ReverseTraversalTest,
                                       public testing::WithParamInterface<AllocationFailure> {};

// The service list, then for a volume the scratch list and the share list.
INSTANTIATE_TEST_SUITE_P(EachAllocation, ReverseTraversalAllocationTest,
                         testing::Values(AllocationFailure{TLIB_SERVICECFG_SHARE, 1, {}},
                                         AllocationFailure{TLIB_SERVICECFG_VOLUME, 1, {}},
                                         AllocationFailure{TLIB_SERVICECFG_VOLUME, 2, {"beta"}},
                                         AllocationFailure{TLIB_SERVICECFG_VOLUME, 3, {"beta"}}));

// For a volume the second and third allocations come after the direct pass, so beta remains in the
// caller's list even though the result is -1.
TEST_P(ReverseTraversalAllocationTest, FailsFreeingWhatExists) {
    const AllocationFailure &failure = GetParam();
    AddVolumeUser("beta");
    AddShareUser("alpha", {"docs"});
    platform().Fail("TLIBCSzListAlloc").OnCall(failure.failingAllocation);
    SzList *out = NewList({});
    const teskdouble::ListSnapshot before = platform().Snapshot(out);
    // The resource has to fit the category: a share name for one, a mount path for the other.
    const char *resource = failure.category == TLIB_SERVICECFG_SHARE ? "docs" : kVolume;

    EXPECT_EQ(TESKServiceResourceReverseTraversal(resource, failure.category, &out), -1);

    EXPECT_TRUE(OnlyAppended(before, out, failure.appended));
    // No allocation may follow the failed one, so the number of calls equals the position of the
    // failure.
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(),
              static_cast<size_t>(failure.failingAllocation));
    // Even when just the last list is missing, the shares are not asked for, as there is nowhere
    // to put them.
    EXPECT_THAT(platform().CallsTo("TESKShareEnumByMntPath"), IsEmpty());
    EXPECT_THAT(platform().CallTexts({"TLIBCSzListAlloc"}),
                Each(StartsWith("TLIBCSzListAlloc(1024)")));
    EXPECT_THAT(platform().LogLines(), IsEmpty());
}

}  // namespace
