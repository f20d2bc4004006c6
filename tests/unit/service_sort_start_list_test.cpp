#include <dlfcn.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform_fixture.h"
#include "start_order.h"

// Fails one growth of a heap block, or every growth, on demand, to reach the
// walk's handling of exhausted memory. Every other call goes to the next
// realloc (the C library's, or a sanitizer's). Under valgrind, whose
// allocator replaces this one as well, no call arrives here.
namespace {
std::atomic<int> gReallocCalls{0};
std::atomic<int> gReallocGrowthsUntilFailure{0};
std::atomic<bool> gReallocGrowthsFail{false};
}  // namespace

extern "C" void *realloc(void *block, size_t size) noexcept {
    using Realloc = void *(*)(void *, size_t);
    static const auto next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
    ++gReallocCalls;
    if (block != nullptr &&
        (gReallocGrowthsFail.load() || (gReallocGrowthsUntilFailure.load() > 0 &&
                                        gReallocGrowthsUntilFailure.fetch_sub(1) == 1))) {
        return nullptr;
    }
    return next(block, size);
}

namespace {

using teskdouble::LogLine;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr const char *kUnitFile = "service_sort_start_list.cpp";
constexpr int kDepend = TLIB_SERVICECFG_DEPEND;

LogLine Err(const std::string &text) { return {LOG_ERR, std::string(kUnitFile) + ":N " + text}; }
const LogLine kLoopLine = Err("loop detect when sort service start order !!");
const LogLine kLoopFailed = Err("PushDependServ failed[0xE900 service_sort_start_list.cpp:N]");
const LogLine kMismatch = Err("item list not match after sort.");

// Each service with its dependencies in stored order.
using Graph = DependencyGraph;

void AddServices(const Graph &graph) {
    for (const auto &[name, depends] : graph) {
        teskdouble::Platform().AddService(name).List(kDepend, depends);
    }
}

// The journal as "Function(args) = result", with the line of a recorded
// error blanked (the line of the unit's source is not the test's concern).
std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (teskdouble::Call call : teskdouble::Platform().Journal()) {
        if (call.function == "TLIBCErrSetEx") {
            call.args.at(2) = "L";
        }
        if (call.function == "TLIBCErrorGetLine") {
            call.result = "L";
        }
        lines.push_back(call.ToString() + (call.result.empty() ? "" : " = " + call.result));
    }
    return lines;
}

struct Sorted {
    int result;
    Names order;    // the caller's list after the call
    bool replaced;  // the caller's handle points to another list
};

// Sorts a caller's list of `input`; a list handed back by the library is
// the caller's and freed here.
Sorted Sort(const Names &input) {
    SzList *list = teskdouble::Platform().NewList(input);
    const int id = teskdouble::Platform().IdOf(list);
    const int result = TESKServiceSortStartList(&list);
    Sorted sorted{result, teskdouble::Platform().Entries(list),
                  teskdouble::Platform().IdOf(list) != id};
    if (sorted.replaced) {
        TLIBCSzListFree(list);
    }
    return sorted;
}

class SortStartListTest : public PlatformTest {};

struct OrderCase {
    std::string name;
    Graph graph;
    Names input;
    Names output;
    std::vector<LogLine> log;
};

void PrintTo(const OrderCase &order, std::ostream *os) { *os << order.name; }

class SortOrderTest : public SortStartListTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(SortOrderTest, PlacesEveryNameAfterItsDependencies) {
    AddServices(GetParam().graph);

    const Sorted sorted = Sort(GetParam().input);

    EXPECT_EQ(sorted.result, 0);
    EXPECT_TRUE(sorted.replaced);
    EXPECT_EQ(sorted.order, GetParam().output);
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, SortOrderTest,
    testing::Values(
        OrderCase{"DependencyFirst", {{"B", {"A"}}, {"A", {}}}, {"B", "A"}, {"A", "B"}, {}},
        OrderCase{"IndependentKeepInputOrder",
                  {{"A", {}}, {"B", {}}, {"C", {}}},
                  {"A", "B", "C"},
                  {"A", "B", "C"},
                  {}},
        OrderCase{"DependenciesInStoredOrder",
                  {{"D", {"C", "A", "B"}}, {"A", {}}, {"B", {}}, {"C", {}}},
                  {"D", "A", "B", "C"},
                  {"C", "A", "B", "D"},
                  {}},
        OrderCase{
            "SharedDependencyPlacedOnce",
            {{"top", {"left", "right"}}, {"left", {"base"}}, {"right", {"base"}}, {"base", {}}},
            {"top", "right", "left", "base"},
            {"base", "left", "right", "top"},
            {}},
        OrderCase{"TwoServiceLoopBrokenWhereItCloses",
                  {{"A", {"B"}}, {"B", {"A"}}},
                  {"A", "B"},
                  {"B", "A"},
                  {kLoopLine, kLoopFailed}},
        OrderCase{"SelfDependency", {{"A", {"A"}}}, {"A"}, {"A"}, {kLoopLine, kLoopFailed}},
        OrderCase{"LoopThroughServiceOutsideInput",
                  {{"A", {"X"}}, {"X", {"A"}}},
                  {"A"},
                  {"A"},
                  {kLoopLine, kLoopFailed}},
        OrderCase{"ChainThroughServiceOutsideInput",
                  {{"A", {"X"}}, {"X", {"B"}}, {"B", {}}},
                  {"A", "B"},
                  {"B", "A"},
                  {}},
        OrderCase{"LongChainOutsideInput",
                  {{"A", {"X"}}, {"X", {"C", "Y"}}, {"Y", {"B"}}, {"B", {}}, {"C", {}}},
                  {"A", "C", "B"},
                  {"C", "B", "A"},
                  {}},
        OrderCase{"UnregisteredDependencyIsWalkedNotPlaced",
                  {{"A", {"ghost"}}},
                  {"A"},
                  {"A"},
                  {Err("TLIBServicecfgInfoGet failed.")}},
        OrderCase{"EmptyInput", {{"A", {}}}, {}, {}, {}}),
    [](const testing::TestParamInfo<OrderCase> &param) { return param.param.name; });

TEST_F(SortStartListTest, ServiceOutsideInputIsWalkedOnceHoweverOftenItIsReached) {
    AddServices({{"A", {"X"}}, {"B", {"X"}}, {"X", {"C"}}, {"C", {}}});

    EXPECT_EQ(Sort({"A", "B", "C"}).order, Names({"C", "A", "B"}));

    EXPECT_THAT(
        platform().CallTexts({"TLIBServicecfgInfoGet"}),
        ElementsAre("TLIBServicecfgInfoGet(A, 256, &#4)", "TLIBServicecfgInfoGet(X, 256, &#5)",
                    "TLIBServicecfgInfoGet(C, 256, &#6)", "TLIBServicecfgInfoGet(B, 256, &#7)"));
}

// top0 needs left0 and right0, both need top1, and so on down to top40; only
// the two ends are sorted. A walk per path would visit top40 2^40 times and
// not end (the test's timeout catches that); walked once, each service's
// dependencies are read once and a failure at the bottom is logged once.
struct DiamondCase {
    std::string name;
    Names bottomDepends;
    std::vector<LogLine> log;
};

void PrintTo(const DiamondCase &diamond, std::ostream *os) { *os << diamond.name; }

class SortDiamondChainTest : public SortStartListTest,
                             public testing::WithParamInterface<DiamondCase> {};

// The chain of `diamonds` diamonds, each name ending in `suffix`; the last
// entry is the bottom.
Graph DiamondChain(int diamonds, const Names &bottomDepends, const std::string &suffix = "") {
    Graph graph;
    const auto name = [&](const char *role, int level) {
        return role + std::to_string(level) + suffix;
    };
    for (int i = 0; i < diamonds; ++i) {
        graph.push_back({name("top", i), {name("left", i), name("right", i)}});
        graph.push_back({name("left", i), {name("top", i + 1)}});
        graph.push_back({name("right", i), {name("top", i + 1)}});
    }
    graph.push_back({name("top", diamonds), bottomDepends});
    return graph;
}

TEST_P(SortDiamondChainTest, WalksEveryServiceOnce) {
    const Graph graph = DiamondChain(40, GetParam().bottomDepends);
    const std::string bottom = graph.back().first;
    AddServices(graph);

    const Sorted sorted = Sort({"top0", bottom});

    EXPECT_EQ(sorted.result, 0);
    EXPECT_EQ(sorted.order, Names({bottom, "top0"}));
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
    EXPECT_EQ(platform().CallsTo("TLIBServicecfgInfoGet").size(),
              graph.size() + GetParam().bottomDepends.size());
}

INSTANTIATE_TEST_SUITE_P(Bottoms, SortDiamondChainTest,
                         testing::Values(DiamondCase{"AllRegistered", {}, {}},
                                         DiamondCase{"UnregisteredDependencyAtTheBottom",
                                                     {"ghost"},
                                                     {Err("TLIBServicecfgInfoGet failed.")}}),
                         [](const testing::TestParamInfo<DiamondCase> &param) {
                             return param.param.name;
                         });

// The whole sequence of platform calls for the two loop cases, as the
// recursive form of the walk makes them. Lists: #1 the input, #2 the output,
// #3 the parent chain, then one dependency list per visit.
TEST_F(SortStartListTest, LoopBetweenTwoInputsMakesTheCallsOfTheRecursiveWalk) {
    AddServices({{"A", {"B"}}, {"B", {"A"}}});
    SzList *list = NewList({"A", "B"});

    ASSERT_EQ(TESKServiceSortStartList(&list), 0);

    EXPECT_THAT(
        Trace(),
        ElementsAreArray(std::vector<std::string>{
            "TLIBCSzListAlloc(1024) = #2", "TLIBCSzListAlloc(1024) = #3",
            "TLIBCSzListGet(#1, 0) = A",   "TLIBCSzListFind(#2, A) = -1",
            "TLIBCSzListFind(#3, A) = -1", "TLIBCSzListPush(&#3, A) = 0",
            "TLIBCSzListAlloc(1024) = #4", "TLIBServicecfgInfoGet(A, 256, &#4) = 0",
            "TLIBCSzListGet(#4, 0) = B",   "TLIBCSzListFind(#2, B) = -1",
            "TLIBCSzListFind(#3, B) = -1", "TLIBCSzListPush(&#3, B) = 1",
            "TLIBCSzListAlloc(1024) = #5", "TLIBServicecfgInfoGet(B, 256, &#5) = 0",
            "TLIBCSzListGet(#5, 0) = A",   "TLIBCSzListFind(#2, A) = -1",
            "TLIBCSzListFind(#3, A) = 0",  "TLIBCErrSetEx(59648, service_sort_start_list.cpp, L)",
            "TLIBCErrGet() = 59648",       "TLIBCErrorGetFile() = service_sort_start_list.cpp",
            "TLIBCErrorGetLine() = L",     "TLIBCSzListFind(#1, B) = 1",
            "TLIBCSzListPush(&#2, B) = 0", "TLIBCSzListPop(#3) = #3",
            "TLIBCSzListFree(#5)",         "TLIBCSzListFind(#1, A) = 0",
            "TLIBCSzListPush(&#2, A) = 1", "TLIBCSzListPop(#3) = #3",
            "TLIBCSzListFree(#4)",         "TLIBCSzListGet(#1, 1) = B",
            "TLIBCSzListFind(#2, B) = 0",  "TLIBCSzListFree(#1)",
            "TLIBCSzListFree(#3)",
        }));
    EXPECT_EQ(platform().ErrorCode(), ERR_SERVICE_LOOP);
    EXPECT_EQ(Entries(list), Names({"B", "A"}));
    TLIBCSzListFree(list);
}

TEST_F(SortStartListTest, LoopThroughServiceOutsideInputMakesTheCallsOfTheRecursiveWalk) {
    AddServices({{"A", {"X"}}, {"X", {"A"}}});
    SzList *list = NewList({"A"});

    ASSERT_EQ(TESKServiceSortStartList(&list), 0);

    EXPECT_THAT(
        Trace(),
        ElementsAreArray(std::vector<std::string>{
            "TLIBCSzListAlloc(1024) = #2", "TLIBCSzListAlloc(1024) = #3",
            "TLIBCSzListGet(#1, 0) = A",   "TLIBCSzListFind(#2, A) = -1",
            "TLIBCSzListFind(#3, A) = -1", "TLIBCSzListPush(&#3, A) = 0",
            "TLIBCSzListAlloc(1024) = #4", "TLIBServicecfgInfoGet(A, 256, &#4) = 0",
            "TLIBCSzListGet(#4, 0) = X",   "TLIBCSzListFind(#2, X) = -1",
            "TLIBCSzListFind(#3, X) = -1", "TLIBCSzListPush(&#3, X) = 1",
            "TLIBCSzListAlloc(1024) = #5", "TLIBServicecfgInfoGet(X, 256, &#5) = 0",
            "TLIBCSzListGet(#5, 0) = A",   "TLIBCSzListFind(#2, A) = -1",
            "TLIBCSzListFind(#3, A) = 0",  "TLIBCErrSetEx(59648, service_sort_start_list.cpp, L)",
            "TLIBCErrGet() = 59648",       "TLIBCErrorGetFile() = service_sort_start_list.cpp",
            "TLIBCErrorGetLine() = L",     "TLIBCSzListFind(#1, X) = -1",
            "TLIBCSzListPop(#3) = #3",     "TLIBCSzListFree(#5)",
            "TLIBCSzListFind(#1, A) = 0",  "TLIBCSzListPush(&#2, A) = 0",
            "TLIBCSzListPop(#3) = #3",     "TLIBCSzListFree(#4)",
            "TLIBCSzListFree(#1)",         "TLIBCSzListFree(#3)",
        }));
    TLIBCSzListFree(list);
}

// ---- The recursive form, for comparison --------------------------------
//
// The walk as its recursive description gives it, on the same platform and
// under the unit's file name. It also keeps the services outside the input
// whose walk has ended, and a walk of one of them again either
//   - returns 0 at once (kSkip): the library's walk, whose calls and lines
//     must be the same whatever platform call fails; or
//   - is made as described with its log lines left out (kRepeatUnlogged):
//     the library's walk must give the same result, order and lines on a
//     platform whose answers depend only on their arguments.

enum class Rewalk { kSkip, kRepeatUnlogged };

struct ReferenceWalk {
    Rewalk rewalk;
    std::set<std::string> walkedOutside;
    int repeating = 0;  // walks again in progress, nested
};

// Counts a walk again for as long as it lasts.
class RepeatScope {
public:
    RepeatScope(ReferenceWalk &walk, bool repeat) : walk_(walk), repeat_(repeat) {
        walk_.repeating += repeat_ ? 1 : 0;
    }
    ~RepeatScope() { walk_.repeating -= repeat_ ? 1 : 0; }
    RepeatScope(const RepeatScope &) = delete;
    RepeatScope &operator=(const RepeatScope &) = delete;

private:
    ReferenceWalk &walk_;
    bool repeat_;
};

bool Logging(const ReferenceWalk &walk) { return walk.repeating == 0; }

void ReferenceLogFailed(const ReferenceWalk &walk) {
    const int code = TLIBCErrGet();
    const char *file = TLIBCErrorGetFile();
    const int line = TLIBCErrorGetLine();
    if (Logging(walk)) {
        syslog(LOG_ERR, "%s:%d PushDependServ failed[0x%04X %s:%d]", kUnitFile, 0, code, file,
               line);
    }
}

int ReferenceInvalid(const ReferenceWalk &walk, const char *text) {
    if (Logging(walk)) {
        syslog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", kUnitFile, 0, text, 0);
    }
    TLIBCErrSetEx(ERR_BAD_PARAMETERS, kUnitFile, 0);
    return -1;
}

int ReferencePushDependServ(const char *szServ, SzList **ppOutList, SzList **ppParentList,
                            SzList *pCheckList, ReferenceWalk &walk) {
    if (szServ == nullptr) {
        return ReferenceInvalid(walk, "((void *)0) != szServ");
    }
    const bool repeat = walk.walkedOutside.count(szServ) > 0;
    if (repeat && walk.rewalk == Rewalk::kSkip) {
        return 0;
    }
    const RepeatScope scope(walk, repeat);
    if (TLIBCSzListFind(*ppOutList, szServ) >= 0) {
        return 0;
    }
    if (TLIBCSzListFind(*ppParentList, szServ) >= 0) {
        if (Logging(walk)) {
            syslog(LOG_ERR, "%s:%d loop detect when sort service start order !!", kUnitFile, 0);
        }
        TLIBCErrSetEx(ERR_SERVICE_LOOP, kUnitFile, 0);
        return -1;
    }
    if (TLIBCSzListPush(ppParentList, szServ) < 0) {
        return -1;
    }
    SzList *depends = TLIBCSzListAlloc(1024);
    if (depends == nullptr) {
        TLIBCSzListPop(*ppParentList);
        return -1;
    }
    if (TLIBServicecfgInfoGet(szServ, kDepend, &depends) < 0 && Logging(walk)) {
        syslog(LOG_ERR, "%s:%d TLIBServicecfgInfoGet failed.", kUnitFile, 0);
    }
    for (int i = 0; i < depends->count; ++i) {
        if (ReferencePushDependServ(TLIBCSzListGet(depends, i), ppOutList, ppParentList, pCheckList,
                                    walk) == -1) {
            ReferenceLogFailed(walk);
        }
    }
    if (TLIBCSzListFind(pCheckList, szServ) >= 0) {
        TLIBCSzListPush(ppOutList, szServ);
    } else {
        walk.walkedOutside.insert(szServ);
    }
    const SzList *popped = TLIBCSzListPop(*ppParentList);
    TLIBCSzListFree(depends);
    return popped != nullptr ? 0 : -1;
}

int ReferenceSort(SzList **ppServList, Rewalk rewalk) {
    SzList *out = TLIBCSzListAlloc(1024);
    if (out == nullptr) {
        TLIBCSzListFree(nullptr);
        return -1;
    }
    SzList *parents = TLIBCSzListAlloc(1024);
    if (parents == nullptr) {
        TLIBCSzListFree(out);
        TLIBCSzListFree(nullptr);
        return -1;
    }
    ReferenceWalk walk{rewalk, {}};
    SzList *input = *ppServList;
    for (int i = 0; i < input->count; ++i) {
        if (ReferencePushDependServ(TLIBCSzListGet(input, i), &out, &parents, input, walk) == -1) {
            ReferenceLogFailed(walk);
        }
    }
    if (out->count != input->count) {
        syslog(LOG_ERR, "%s:%d item list not match after sort.", kUnitFile, 0);
        TLIBCSzListFree(out);
        TLIBCSzListFree(parents);
        return -1;
    }
    *ppServList = out;
    TLIBCSzListFree(input);
    TLIBCSzListFree(parents);
    return 0;
}

int ReferenceSortWalkingOnce(SzList **ppServList) {
    return ReferenceSort(ppServList, Rewalk::kSkip);
}

int ReferenceSortWalkingAgain(SzList **ppServList) {
    return ReferenceSort(ppServList, Rewalk::kRepeatUnlogged);
}

struct RandomCase {
    Graph graph;
    Names input;
    std::string failingFunction;  // empty: nothing fails
    int failingCall = 0;          // the n-th call of that function fails
    std::string unreadable;       // every dependency read of this name fails; empty: none
};

// What the random registries look like.
struct RandomShape {
    int maxServices;
    int leftOutOneIn;  // a service is left out of the input one time in this many
    bool failByCount;  // one platform call fails by its count, else one name's reads
};

// Up to shape.maxServices services with up to three dependencies each,
// loops, an unregistered dependency, names left out of the input or given
// twice; one failing platform call, or one service (perhaps unregistered, or
// none) whose dependencies cannot be read, with now and then an unregistered
// name in the input.
RandomCase MakeRandomCase(unsigned int seed, const RandomShape &shape) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const int count = 1 + pick(shape.maxServices);
    Names names;
    for (int i = 0; i < count; ++i) {
        names.push_back("s" + std::to_string(i));
    }
    RandomCase randomCase;
    for (const std::string &name : names) {
        Names depends;
        for (int k = pick(4); k > 0; --k) {
            depends.push_back(pick(10) == 0 ? "ghost" : names[static_cast<size_t>(pick(count))]);
        }
        randomCase.graph.emplace_back(name, depends);
        if (pick(shape.leftOutOneIn) != 0) {
            randomCase.input.push_back(name);
        }
    }
    if (!shape.failByCount && pick(6) == 0) {
        randomCase.input.push_back("unregistered");
    }
    std::shuffle(randomCase.input.begin(), randomCase.input.end(), random);
    if (!randomCase.input.empty() && pick(8) == 0) {
        randomCase.input.push_back(
            randomCase.input[static_cast<size_t>(pick(static_cast<int>(randomCase.input.size())))]);
    }
    if (!shape.failByCount) {
        const int unreadable = pick(count + 2);
        randomCase.unreadable = unreadable < count ? names[static_cast<size_t>(unreadable)]
                                                   : (unreadable == count ? "ghost" : "");
        return randomCase;
    }
    static const char *const kFailing[] = {"",
                                           "TLIBCSzListAlloc",
                                           "TLIBCSzListPush",
                                           "TLIBCSzListPop",
                                           "TLIBCSzListGet",
                                           "TLIBCSzListFind",
                                           "TLIBServicecfgInfoGet"};
    randomCase.failingFunction = kFailing[pick(7)];
    randomCase.failingCall = 1 + pick(16);
    return randomCase;
}

struct Observed {
    int result = 0;
    Names order;
    std::vector<std::string> trace;
    std::vector<LogLine> log;
    std::vector<std::string> misuses;
    bool operator==(const Observed &) const = default;
};

void PrintTo(const Observed &observed, std::ostream *os) {
    *os << "result " << observed.result << ", order " << testing::PrintToString(observed.order)
        << "\ntrace " << testing::PrintToString(observed.trace) << "\nlog "
        << testing::PrintToString(observed.log) << "\nmisuses "
        << testing::PrintToString(observed.misuses);
}

// Runs one sort on a fresh double; the trace stays empty unless `traced`.
Observed RunFromScratch(const RandomCase &randomCase, int (*sort)(SzList **), bool traced) {
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    platform.Reset();
    platform.SetJournalEnabled(traced);
    AddServices(randomCase.graph);
    if (!randomCase.failingFunction.empty()) {
        platform.Fail(randomCase.failingFunction).OnCall(randomCase.failingCall);
    }
    if (!randomCase.unreadable.empty()) {
        platform.Fail("TLIBServicecfgInfoGet").WithArg(0, randomCase.unreadable);
    }
    SzList *list = platform.NewList(randomCase.input);
    const int id = platform.IdOf(list);
    Observed observed;
    observed.result = sort(&list);
    observed.trace = Trace();
    observed.log = NormalizedLog();
    observed.order = platform.Entries(list);
    observed.misuses = platform.Misuses();
    if (platform.IdOf(list) != id) {
        TLIBCSzListFree(list);
    }
    return observed;
}

TEST_F(SortStartListTest, MakesTheCallsAndLinesOfTheRecursiveWalkOnRandomRegistries) {
    for (unsigned int seed = 1; seed <= 400; ++seed) {
        const RandomCase randomCase = MakeRandomCase(seed, {7, 4, true});
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Observed reference = RunFromScratch(randomCase, ReferenceSortWalkingOnce, true);
        const Observed library = RunFromScratch(randomCase, TESKServiceSortStartList, true);
        ASSERT_EQ(library, reference);
    }
}

// Half the services outside the input, so that walks meet again below them.
TEST_F(SortStartListTest, WalkingOnceGivesTheOrderAndLinesOfWalkingOnEveryPath) {
    for (unsigned int seed = 1; seed <= 1000; ++seed) {
        const RandomCase randomCase = MakeRandomCase(seed, {12, 2, false});
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Observed reference = RunFromScratch(randomCase, ReferenceSortWalkingAgain, false);
        const Observed library = RunFromScratch(randomCase, TESKServiceSortStartList, false);
        ASSERT_EQ(library, reference);
    }
}

// ---- Arguments, counts and failures -------------------------------------

struct NullCase {
    bool nullPointer;
    std::string text;
};

void PrintTo(const NullCase &null, std::ostream *os) { *os << null.text; }

class SortArgumentTest : public SortStartListTest, public testing::WithParamInterface<NullCase> {};

TEST_P(SortArgumentTest, RefusesWithoutAllocating) {
    SzList *list = nullptr;

    EXPECT_EQ(TESKServiceSortStartList(GetParam().nullPointer ? nullptr : &list), -1);

    EXPECT_EQ(platform().ErrorCode(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(platform().ErrorFile(), kUnitFile);
    EXPECT_THAT(platform().CallTexts({"TLIBCSzListAlloc"}), IsEmpty());
    EXPECT_THAT(NormalizedLog(),
                ElementsAre(Err("Invaild Argument (" + GetParam().text + ")=[0]\n")));
}

INSTANTIATE_TEST_SUITE_P(Pointers, SortArgumentTest,
                         testing::Values(NullCase{true, "((void *)0) != ppServList"},
                                         NullCase{false, "NULL != *ppServList"}));

TEST_F(SortStartListTest, DuplicateInputFailsAndLeavesTheCallersListAsItWas) {
    AddServices({{"A", {}}});
    SzList *list = NewList({"A", "A"});
    const teskdouble::ListSnapshot before = platform().Snapshot(list);
    platform().SetError(0x1234, "earlier.c", 9);

    EXPECT_EQ(TESKServiceSortStartList(&list), -1);

    EXPECT_TRUE(OnlyAppended(before, list, {}));
    EXPECT_THAT(NormalizedLog(), ElementsAre(kMismatch));
    EXPECT_EQ(platform().ErrorCode(), 0x1234);
}

// The count check stands for "every name placed" only if no name is placed
// twice, and the loop check only works on a complete parent chain. Here X
// cannot be placed, and B, which depends on itself, cannot be put on the
// chain once: its visit fails, B is placed at most once, and the sort fails
// with the caller's list as it was.
TEST_F(SortStartListTest, VisitThatCannotJoinTheParentChainFails) {
    AddServices({{"X", {}}, {"B", {"B"}}});
    SzList *list = NewList({"X", "B"});  // #1; the output is #2, the parent chain #3
    const teskdouble::ListSnapshot before = platform().Snapshot(list);
    platform().Fail("TLIBCSzListPush").WithArg(0, "&#2").WithArg(1, "X");
    platform().Fail("TLIBCSzListPush").WithArg(0, "&#3").WithArg(1, "B").Times(1);

    EXPECT_EQ(TESKServiceSortStartList(&list), -1);

    EXPECT_TRUE(OnlyAppended(before, list, {}));
    const std::vector<std::string> pushes = platform().CallTexts({"TLIBCSzListPush"});
    EXPECT_LE(std::count(pushes.begin(), pushes.end(), "TLIBCSzListPush(&#2, B)"), 1);
}

TEST_F(SortStartListTest, SuccessReplacesTheHandleAndFreesTheOldList) {
    AddServices({{"B", {"A"}}, {"A", {}}});
    SzList *list = NewList({"B", "A"});
    SzList *const old = list;

    EXPECT_EQ(TESKServiceSortStartList(&list), 0);

    EXPECT_FALSE(platform().IsLive(old));
    EXPECT_EQ(Entries(list), Names({"A", "B"}));
    EXPECT_THAT(platform().CallTexts({"TLIBCSzListFree"}),
                ElementsAre("TLIBCSzListFree(#5)", "TLIBCSzListFree(#4)", "TLIBCSzListFree(#1)",
                            "TLIBCSzListFree(#3)"));
    TLIBCSzListFree(list);
}

TEST_F(SortStartListTest, UnreadableDependenciesPlaceTheServiceAsIfItHadNone) {
    AddServices({{"B", {"A"}}, {"A", {}}});
    platform().Fail("TLIBServicecfgInfoGet").WithArg(0, "B");

    const Sorted sorted = Sort({"B", "A"});

    EXPECT_EQ(sorted.result, 0);
    EXPECT_EQ(sorted.order, Names({"B", "A"}));
    EXPECT_THAT(NormalizedLog(), ElementsAre(Err("TLIBServicecfgInfoGet failed.")));
}

TEST_F(SortStartListTest, SuccessfulSortKeepsTheLastRecordedError) {
    AddServices({{"A", {}}});
    platform().SetError(0x1234, "earlier.c", 9);

    EXPECT_EQ(Sort({"A"}).result, 0);

    EXPECT_EQ(platform().ErrorCode(), 0x1234);
}

struct AllocationCase {
    int failingCall;
    int result;
    Names order;
    std::vector<LogLine> log;
};

void PrintTo(const AllocationCase &allocation, std::ostream *os) {
    *os << "allocation " << allocation.failingCall << " fails";
}

class SortAllocationTest : public SortStartListTest,
                           public testing::WithParamInterface<AllocationCase> {};

TEST_P(SortAllocationTest, FreesEveryListAndLeavesAFailedVisitOut) {
    AddServices({{"C", {"B"}}, {"B", {"A"}}, {"A", {}}});
    platform().Fail("TLIBCSzListAlloc").OnCall(GetParam().failingCall);
    SzList *list = NewList({"C", "B", "A"});
    const teskdouble::ListSnapshot before = platform().Snapshot(list);

    const int result = TESKServiceSortStartList(&list);

    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(Entries(list), GetParam().order);
    EXPECT_THAT(NormalizedLog(), ElementsAreArray(GetParam().log));
    if (result == 0) {
        TLIBCSzListFree(list);
    } else {
        EXPECT_TRUE(OnlyAppended(before, list, {}));
    }
}

const LogLine kInjectedFailed = Err("PushDependServ failed[0x0BAD injected.c:77]");

// Allocations: the output list, the parent chain, then the dependency lists
// of C, B (reached from C) and A (reached from B).
INSTANTIATE_TEST_SUITE_P(EachAllocation, SortAllocationTest,
                         testing::Values(AllocationCase{1, -1, {"C", "B", "A"}, {}},
                                         AllocationCase{2, -1, {"C", "B", "A"}, {}},
                                         AllocationCase{
                                             3, -1, {"C", "B", "A"}, {kInjectedFailed, kMismatch}},
                                         AllocationCase{4, 0, {"C", "A", "B"}, {kInjectedFailed}},
                                         AllocationCase{5, 0, {"B", "C", "A"}, {kInjectedFailed}},
                                         AllocationCase{6, 0, {"A", "B", "C"}, {}}));

// A chain c0 -> c1 -> ... -> c(n-1): every service depends on the next.
Graph Chain(int length) {
    Graph graph;
    for (int i = 0; i < length; ++i) {
        Names depends;
        if (i + 1 < length) {
            depends.push_back("c" + std::to_string(i + 1));
        }
        graph.emplace_back("c" + std::to_string(i), depends);
    }
    return graph;
}

Names NamesOf(const Graph &graph) {
    Names names;
    for (const auto &entry : graph) {
        names.push_back(entry.first);
    }
    return names;
}

TEST_F(SortStartListTest, ExhaustedFrameStackFailsOnlyTheVisitThatNeededMore) {
    // The walk's frame stack starts with room for 64 visits; growing it for
    // the 65th fails once.
    const Graph chain = Chain(100);
    AddServices(chain);
    SzList *list = platform().NewList(NamesOf(chain));
    platform().SetError(0, "", 0);

    gReallocCalls = 0;
    gReallocGrowthsUntilFailure = 1;
    const int result = TESKServiceSortStartList(&list);
    const bool failed = gReallocGrowthsUntilFailure == 0;
    gReallocGrowthsUntilFailure = 0;

    if (gReallocCalls == 0) {
        TLIBCSzListFree(list);
        GTEST_SKIP() << "realloc cannot be replaced in this process";
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(result, 0);
    // c64 is left out of the first walk and placed by its own visit later.
    Names expected;
    for (int i = 63; i >= 0; --i) {
        expected.push_back("c" + std::to_string(i));
    }
    for (int i = 99; i >= 64; --i) {
        expected.push_back("c" + std::to_string(i));
    }
    EXPECT_EQ(Entries(list), expected);
    EXPECT_THAT(NormalizedLog(), ElementsAre(Err("PushDependServ failed[0x0000 :0]")));
    EXPECT_EQ(platform().CallsTo("TLIBCSzListAlloc").size(), 2U + 100U);
    TLIBCSzListFree(list);
}

TEST_F(SortStartListTest, WalkedServicesNotRememberedForWantOfMemoryAreWalkedAgainToTheSameOrder) {
    // The names of the walked services fill the first 4096 bytes kept for
    // them after about a dozen; every growth of that block fails, so the
    // upper diamonds' services are walked once per path again.
    const Graph chain = DiamondChain(10, {}, std::string(300, 'x'));
    AddServices(chain);
    const std::string top = chain.front().first;
    const std::string bottom = chain.back().first;

    gReallocCalls = 0;
    gReallocGrowthsFail = true;
    const Sorted sorted = Sort({top, bottom});
    gReallocGrowthsFail = false;

    if (gReallocCalls == 0) {
        GTEST_SKIP() << "realloc cannot be replaced in this process";
    }
    EXPECT_EQ(sorted.result, 0);
    EXPECT_EQ(sorted.order, Names({bottom, top}));
    EXPECT_THAT(Log(), IsEmpty());
    EXPECT_GT(platform().CallsTo("TLIBServicecfgInfoGet").size(), chain.size());
}

// ---- Deep registries on a small stack ------------------------------------

constexpr int kDeepServices = 10000;

TEST_F(SortStartListTest, DeepChainSortsOnASmallStack) {
    const Graph chain = Chain(kDeepServices);
    AddServices(chain);
    platform().SetJournalEnabled(false);
    SzList *list = platform().NewList(NamesOf(chain));

    ASSERT_EQ(SortOnSmallStack(&list), 0);

    const Names order = Entries(list);
    ASSERT_EQ(order.size(), static_cast<size_t>(kDeepServices));
    EXPECT_EQ(order.front(), "c" + std::to_string(kDeepServices - 1));
    EXPECT_EQ(order.back(), "c0");
    EXPECT_TRUE(IsStartOrder(order, chain));
    EXPECT_THAT(Log(), IsEmpty());
    TLIBCSzListFree(list);
}

TEST_F(SortStartListTest, RandomAcyclicRegistrySortsOnASmallStack) {
    // Each service depends on three of the next four, and the input is
    // shuffled, so the walk runs thousands deep from many starting points.
    std::mt19937 random(20261222);
    Graph graph;
    for (int i = 0; i < kDeepServices; ++i) {
        Names depends;
        for (int k = 0; k < 3 && i + 1 < kDeepServices; ++k) {
            const int upper = std::min(kDeepServices - 1, i + 4);
            depends.push_back(
                "s" + std::to_string(std::uniform_int_distribution<int>(i + 1, upper)(random)));
        }
        graph.emplace_back("s" + std::to_string(i), depends);
    }
    AddServices(graph);
    Names input = NamesOf(graph);
    std::shuffle(input.begin(), input.end(), random);
    platform().SetJournalEnabled(false);
    SzList *list = platform().NewList(input);

    ASSERT_EQ(SortOnSmallStack(&list), 0);

    EXPECT_TRUE(IsStartOrder(Entries(list), graph));
    EXPECT_THAT(Log(), IsEmpty());
    TLIBCSzListFree(list);
}

}  // namespace
