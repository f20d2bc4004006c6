// Shared by the library's fuzz targets: a platform taken from the fuzz input
// (the recording double's registry, settings, volumes, scripts and a set of
// injected answers), and the checks that every call of the library must pass
// against it.
//
//     FuzzedDataProvider input(data, size);
//     tesk::fuzz::PlatformWorld world(input);     // resets and scripts the double
//     SzList *out = world.CallerList();
//     const int result = TESKServiceListByType(world.Mask(), &out);
//     tesk::fuzz::PlatformWorld::CheckCount(result, out);
//     tesk::fuzz::PlatformWorld::CheckAccounting();
//
// Names, resources and settings are drawn mostly from small pools, so that
// the names that differ only at their end ("system"/"systems",
// "data"/"data2") and the names the library treats specially meet often.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "recording_platform.h"
#include "teskcore.h"

namespace tesk::fuzz {

class PlatformWorld {
public:
    explicit PlatformWorld(FuzzedDataProvider &input);

    // ---- Arguments taken from the input -----------------------------------
    // A service name, mostly one of the pool, sometimes null when `mayBeNull`.
    const char *Name(bool mayBeNull);
    // A resource name (share or volume mount path) or null.
    const char *Resource(bool mayBeNull);
    // A pause reason, action name or setting group; sometimes null.
    const char *Word(bool mayBeNull);
    // A type mask: mostly single bits, then combinations and stray values.
    unsigned int Mask();
    // An int argument: mostly -1, 0, 1, 2, 3, sometimes any value.
    int Flag();
    // A resource category: mostly volume or share.
    int Category();
    // A fresh caller's list (test-owned, so never counted as leaked).
    SzList *CallerList();

    // ---- Checks -------------------------------------------------------------
    // The double saw no misuse, no list of the library is live, every glob
    // result went back and no restart lock is left held.
    static void CheckAccounting();
    // The result of a function that returns 0 or -1.
    static void CheckStatus(int result);
    // The result of a predicate.
    static void CheckPredicate(int result);
    // The caller's list of `before` is still live at `current` (the
    // library never frees it).
    static void CheckCallerList(const teskdouble::ListSnapshot &before, const SzList *current);
    // ... and it still holds its entries at the same indexes (the library
    // only appends to it).
    static void CheckOnlyGrown(const teskdouble::ListSnapshot &before, const SzList *current);
    // Prints the journal of platform calls to stderr, when it is on (the
    // environment variable TESK_FUZZ_JOURNAL is set), to explain a finding.
    static void PrintJournal();
    // The list-by-type result: -1, or the caller's count after the call.
    static void CheckCount(int result, const SzList *current);

private:
    void AddServices();
    void AddSettings();
    void AddVolumesAndShares();
    void AddResults();
    void AddRules();
    void AddRule();
    int Result();
    using Pool = std::span<const char *const>;
    std::string Pick(Pool pool, std::size_t randomLength);
    std::vector<std::string> Picks(Pool pool, std::size_t most);
    // Keeps a string alive for the rest of the input, for a C argument.
    const char *Keep(std::string text);

    FuzzedDataProvider &input_;
    std::deque<std::string> kept_;  // a deque never moves what it holds
};

// One call of the library with its arguments and result checks.
using LibraryCall = void (*)(PlatformWorld &);

// The body of a library fuzz target: the platform from the input, then up
// to four calls picked from `calls` on that one platform, the accounting
// checked after each.
int RunLibraryCalls(const std::uint8_t *data, std::size_t size, std::span<const LibraryCall> calls);

}  // namespace tesk::fuzz
