// The library's questions through the recording double: the attribute
// predicates, the listing by type and the start-order sort, with every
// platform answer taken from the input. Predicates answer 0 or 1; the
// listing only appends to the caller's list and returns its count; the sort
// either hands back the same names in a new list or leaves the caller's list
// alone; every other list the library allocates is freed.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform_world.h"
#include "teskservice.h"

namespace {

using tesk::fuzz::LibraryCall;
using tesk::fuzz::PlatformWorld;

template <int (*Predicate)(const char *)>
void AskPredicate(PlatformWorld &world) {
    PlatformWorld::CheckPredicate(Predicate(world.Name(true)));
}

void ListByType(PlatformWorld &world) {
    SzList *out = world.CallerList();
    const teskdouble::ListSnapshot before = teskdouble::Platform().Snapshot(out);
    const int result = TESKServiceListByType(world.Mask(), &out);
    PlatformWorld::CheckOnlyGrown(before, out);
    PlatformWorld::CheckCount(result, out);
}

// On success the caller's list is replaced by a new one with the same names
// (the old one freed); on failure it is left as it was.
void SortStartList(PlatformWorld &world) {
    teskdouble::RecordingPlatform &platform = teskdouble::Platform();
    SzList *list = world.CallerList();
    const teskdouble::ListSnapshot before = platform.Snapshot(list);
    const int result = TESKServiceSortStartList(&list);
    PlatformWorld::CheckStatus(result);
    if (result == 0) {
        FUZZ_CHECK(platform.HandleOf(before.id) == nullptr && platform.IsLive(list));
        std::vector<std::string> sorted = platform.Entries(list);
        std::vector<std::string> given = before.entries;
        std::sort(sorted.begin(), sorted.end());
        std::sort(given.begin(), given.end());
        if (sorted != given) {
            PlatformWorld::PrintJournal();
        }
        FUZZ_CHECK(sorted == given);
        TLIBCSzListFree(list);  // now the caller's
    } else {
        PlatformWorld::CheckCallerList(before, list);
        FUZZ_CHECK(platform.Entries(list) == before.entries);
    }
}

constexpr std::array<LibraryCall, 13> kCalls = {
    AskPredicate<TESKServiceIsIPSensitive>,
    AskPredicate<TESKServiceIsMTUSensitive>,
    AskPredicate<TESKServiceIsHostnameSensitive>,
    AskPredicate<TESKServiceIsFileProtocol>,
    AskPredicate<TESKServiceIsApp>,
    AskPredicate<TESKServiceIsPackage>,
    AskPredicate<TESKServiceIsLinkSensitive>,
    AskPredicate<TESKServiceIsUserControllable>,
    AskPredicate<TESKServiceIsSetStopOnBootup>,
    AskPredicate<TESKServiceSkipBootupCheck>,
    AskPredicate<TESKServiceSupportOneClickEnable>,
    ListByType,
    SortStartList,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return tesk::fuzz::RunLibraryCalls(data, size, kCalls);
}
