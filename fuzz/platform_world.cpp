/*
 * Builds a bounded platform from the fuzzer's bytes and runs library calls against it. The
 * constructor resets the double, fills it with services, settings, volumes and results, then adds
 * rules that replace the answers of chosen platform functions. RunLibraryCalls makes one world per
 * input and lets up to four calls draw their arguments from the bytes that remain, checking after
 * each that no list, glob result or restart lock is left over. What a draw yields depends on the
 * draws before it, so changing a pool, a range or their order gives saved inputs another meaning.
 */
#include "platform_world.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "fuzz_support.h"
#include "teskservice.h"

namespace tesk::fuzz {

namespace {

teskdouble::RecordingPlatform &platform() { return teskdouble::Platform(); }

// Some names are prefixes of others, such as "data" and "data2", so a comparison that stops at the
// prefix gives a different answer from one of the whole name. The empty name is drawn too.
constexpr const char *kServiceNames[] = {"a",    "b",     "system", "systems", "sys",
                                         "data", "data2", "web",    "web.d",   ""};
// Bare share names and paths share one pool, so a call may get either kind for either category.
// "/share/V10" starts with the text of "/share/V1" without lying below it; "/share/V1/sub" does
// lie below it.
constexpr const char *kResources[] = {"data",       "data2",         "dat",    "/share/V1",
                                      "/share/V10", "/share/V1/sub", "public", ""};
constexpr const char *kWords[] = {"ErrNetService", "reason", "pause-all", "restart",
                                  "reload",        "start",  "stop",      ""};
constexpr const char *kMountPaths[] = {"/share/V1", "/share/V10", "/share/V2"};
constexpr const char *kAttributeKeys[] = {
    "ip_sensitive",       "mtu_sensitive",     "hostname_sensitive",      "is_file_protocol",
    "is_application",     "is_package",        "link_sensitive",          "user_controllable",
    "set_stop_on_bootup", "skip_bootup_check", "support_one_click_enable"};
// Besides plain "yes" and "no" there are near misses in case, trailing space and length.
constexpr const char *kValues[] = {"yes", "no", "", "Yes", "yes ", "n"};
constexpr int kCategories[] = {TLIB_SERVICECFG_VOLUME, TLIB_SERVICECFG_SHARE,
                               TLIB_SERVICECFG_UPSTART_JOB, TLIB_SERVICECFG_PAUSE_REASON,
                               TLIB_SERVICECFG_DEPEND};
// Small values around zero, a larger count and both ends of int, so that code which adds to or
// negates an answer meets the extremes.
constexpr int kResults[] = {-1, 0, 1, 2, 3, -2, 1024, INT_MIN, INT_MAX};
constexpr int kStatuses[] = {teskdouble::kStatusRunning, teskdouble::kStatusStopped,
                             teskdouble::kStatusPaused, 0, 3};
constexpr const char *kMapFiles[] = {"/usr/tesk/etc/service_volume.map",
                                     "/usr/tesk/etc/package_volume.map"};
constexpr const char *kScriptPattern = "/usr/local/etc/rc.d/*.sh";
constexpr const char *kPackageTool = "/usr/tesk/bin/teskpkg";

// What an injected answer may write besides its result.
enum class Output { kNone, kText, kInt, kList, kRegistry };

// Whether a rule may run the double's own behaviour before it answers.
enum class Through {
    kNever,      // the answer replaces the call (pointer results, the restart lock)
    kAllowed,    // either way
    kByOutcome,  // exactly when the answer is a success: a failed edit changes nothing
};

// The platform functions whose answers the input may replace. Where the
// double's accounting depends on what a call did, the answer stays true to
// it: a push reports what it did, a list is only handed out by a real
// allocation, and a restart lock take may only fail (a take reported as
// done but not made would make the library's give-back look unbalanced).
// The registry names each service once, so that an enumeration answered
// from the input holds distinct names and nothing else. A list's edits
// report what they did. Get, Find and Pop are left alone:
// the platform promises the entry at an index, the index of an equal entry,
// and the removal of the last entry of a list that has one.
struct Injectable {
    const char *function;
    Output output;
    Through through;
};

// The row is chosen by an index drawn from the input, so a row inserted in the middle shifts the
// meaning of saved inputs.
constexpr Injectable kInjectables[] = {
    {"TLIBCSzListAlloc", Output::kNone, Through::kNever},
    {"TLIBCSzListPush", Output::kNone, Through::kByOutcome},
    {"TLIBCSzListRemove", Output::kNone, Through::kByOutcome},
    {"TLIBCSzListRemoveAll", Output::kNone, Through::kByOutcome},
    {"TLIBCSzListDump2Str", Output::kText, Through::kAllowed},
    {"TLIBCErrGet", Output::kNone, Through::kNever},
    {"TLIBCErrorGetLine", Output::kNone, Through::kNever},
    {"TLIBCExec", Output::kNone, Through::kAllowed},
    {"TLIBCFileSetKeyValue", Output::kNone, Through::kAllowed},
    {"TLIBCFileRemoveKey", Output::kNone, Through::kAllowed},
    {"TLIBCIsOrmix", Output::kNone, Through::kNever},
    {"TLIBServiceEnum", Output::kRegistry, Through::kNever},
    {"TLIBServiceIsSupport", Output::kNone, Through::kNever},
    {"TLIBServiceStatusGet", Output::kInt, Through::kAllowed},
    {"TLIBServicePause", Output::kNone, Through::kAllowed},
    {"TLIBServiceResume", Output::kNone, Through::kAllowed},
    {"TLIBServiceStop", Output::kNone, Through::kAllowed},
    {"TLIBServicePauseByReason", Output::kNone, Through::kAllowed},
    {"TLIBServiceResumeByReason", Output::kNone, Through::kAllowed},
    {"TLIBServiceGlobalSettingGet", Output::kList, Through::kAllowed},
    {"TLIBServicecfgStrGet", Output::kText, Through::kAllowed},
    {"TLIBServicecfgInfoGet", Output::kList, Through::kAllowed},
    {"TLIBServicecfgInfoSet", Output::kNone, Through::kAllowed},
    {"TLIBServicecfgInfoFind", Output::kNone, Through::kAllowed},
    {"TLIBServicecfgRunKeyGet", Output::kInt, Through::kAllowed},
    {"TLIBServicecfgRunKeySet", Output::kNone, Through::kAllowed},
    {"TLIBServicecfgActionHookGet", Output::kText, Through::kAllowed},
    {"ServiceRunHookByAction", Output::kNone, Through::kAllowed},
    {"ServiceRestartLockCtl", Output::kNone, Through::kNever},
    {"ServicecfgInitJobRestart", Output::kNone, Through::kAllowed},
    {"ServicecfgInitJobReload", Output::kNone, Through::kAllowed},
    {"ServiceSetOverride", Output::kNone, Through::kAllowed},
    {"VolumePathParseEx", Output::kNone, Through::kAllowed},
    {"TESKFSUuidGet", Output::kText, Through::kAllowed},
    {"TESKShareEnumByMntPath", Output::kList, Through::kAllowed},
};

// Upper bounds of the counts drawn below; they keep the work done for one input small.
constexpr std::size_t kMostServices = 8;
constexpr std::size_t kMostRules = 8;
constexpr std::size_t kMostEntries = 5;
constexpr std::size_t kMostDependencies = 2;

}  // namespace

PlatformWorld::PlatformWorld(FuzzedDataProvider &input) : input_(input) {
    // The double outlives a world, so without the reset the services and rules of the previous
    // input would still be there.
    platform().Reset();
    // The journal costs a third of the speed; a replay of a finding turns it
    // on to show the calls that led to it.
    platform().SetJournalEnabled(std::getenv("TESK_FUZZ_JOURNAL") != nullptr);
    AddServices();
    AddSettings();
    AddVolumesAndShares();
    // Must follow AddServices, because it asks the double for the names of the services to give
    // their hooks a result.
    AddResults();
    AddRules();
}

// One draw in eight gives random text instead of a pool entry. Once the input is used up, a ranged
// draw returns its lower bound, here 0, so the pick is then an empty string.
std::string PlatformWorld::Pick(Pool pool, std::size_t randomLength) {
    if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
        std::string text = input_.ConsumeRandomLengthString(randomLength);
        // The text is passed on as a C string, which ends at the first NUL. Without one, find
        // gives npos and substr keeps the whole text.
        return text.substr(0, text.find('\0'));
    }
    return pool[input_.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)];
}

// Gives between none and `most` entries, and the same entry may come up more than once.
std::vector<std::string> PlatformWorld::Picks(Pool pool, std::size_t most) {
    std::vector<std::string> picked(input_.ConsumeIntegralInRange<std::size_t>(0, most));
    for (std::string &entry : picked) {
        entry = Pick(pool, 16);
    }
    return picked;
}

// One result in eight is an arbitrary int; the others come from the table of chosen values.
int PlatformWorld::Result() {
    if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return input_.ConsumeIntegral<int>();
    }
    return kResults[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kResults) - 1)];
}

void PlatformWorld::AddServices() {
    const auto count = input_.ConsumeIntegralInRange<std::size_t>(0, kMostServices);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = Pick(kServiceNames, 12);
        teskdouble::ServiceBuilder service = platform().AddService(name);
        // Five services in six are supported, so most calls get past a support check.
        service.Supported(input_.ConsumeIntegralInRange<int>(0, 5) != 0);
        for (const std::string &key : kAttributeKeys) {
            // A key that is not drawn stays unset, which is a different case from one set to the
            // empty value.
            if (input_.ConsumeBool()) {
                service.Set(key, Pick(kValues, 40));
            }
        }
        service.Status(
            kStatuses[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatuses) - 1)]);
        service.RunKey(input_.ConsumeIntegralInRange<int>(-1, 4));
        for (const int category : kCategories) {
            if (input_.ConsumeBool()) {
                // Few dependencies each: the sort walks the services outside
                // its list again at every visit, so that a dense graph of
                // them costs time exponential in its depth.
                if (category == TLIB_SERVICECFG_DEPEND) {
                    service.List(category, Picks(kServiceNames, kMostDependencies));
                } else {
                    service.List(category, Picks(kResources, kMostEntries));
                }
            }
        }
        for (const int action : {SERVICE_ACTION_RESTART, SERVICE_ACTION_RELOAD}) {
            if (input_.ConsumeBool()) {
                // The hook's text is the key under which AddResults sets its result, so both
                // places must build it the same way: the restart hook of "web" is "hook-web-"
                // followed by the number of the restart action.
                service.Hook(action, "hook-" + name + "-" + std::to_string(action));
            }
        }
    }
}

void PlatformWorld::AddSettings() {
    const auto groups = input_.ConsumeIntegralInRange<std::size_t>(0, 2);
    for (std::size_t i = 0; i < groups; ++i) {
        platform().SetGlobalSetting(Pick(kWords, 12), "skip-action-service",
                                    Picks(kServiceNames, kMostEntries));
    }
    platform().SetOrmix(input_.ConsumeBool());
    std::vector<std::string> scripts(input_.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // With two scripts the glob yields s0.sh and s1.sh. AddResults sets results for s0.sh to
        // s2.sh, which covers the most that can be drawn here.
        scripts[i] = "/usr/local/etc/rc.d/s" + std::to_string(i) + ".sh";
    }
    platform().SetGlobResult(kScriptPattern, scripts);
    for (const std::string &file : kMapFiles) {
        if (input_.ConsumeBool()) {
            std::map<std::string, std::string> entries;
            for (const std::string &name : Picks(kServiceNames, 3)) {
                // A name picked twice keeps the later value, since the entries are a map.
                entries[name] = Pick(kWords, 8);
            }
            platform().SetKeyValueFile(file, entries);
        }
    }
}

void PlatformWorld::AddVolumesAndShares() {
    for (const std::string &mountPath : kMountPaths) {
        // A mount path that is not drawn gets no volume, so resources that name it lead to a
        // volume the platform does not have.
        if (input_.ConsumeBool()) {
            platform().AddVolume(mountPath, Pick(kWords, 40));
            for (const std::string &share : Picks(kResources, 3)) {
                platform().AddShare(share, mountPath);
            }
        }
    }
}

void PlatformWorld::AddResults() {
    platform().SetExecResult(kPackageTool, Result());
    for (int i = 0; i < 3; ++i) {
        platform().SetExecResult("/usr/local/etc/rc.d/s" + std::to_string(i) + ".sh", Result());
    }
    for (const std::string &name : platform().ServiceNames()) {
        // Both actions get a result even where the service has no such hook.
        for (const int action : {SERVICE_ACTION_RESTART, SERVICE_ACTION_RELOAD}) {
            platform().SetHookResult("hook-" + name + "-" + std::to_string(action), Result());
        }
    }
    platform().SetInitJobRestartResult(Result());
    platform().SetInitJobReloadResult(Result());
}

void PlatformWorld::AddRules() {
    const auto count = input_.ConsumeIntegralInRange<std::size_t>(0, kMostRules);
    for (std::size_t i = 0; i < count; ++i) {
        AddRule();
    }
}

// Draws one rule in a fixed sequence: the function, which calls it applies to, the result, any
// output, whether an error is set, whether the double's own behaviour runs, and a possible removal
// of a service.
void PlatformWorld::AddRule() {
    const Injectable &target =
        kInjectables[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kInjectables) - 1)];
    teskdouble::FailureBuilder rule = platform().Fail(target.function);
    // A rule applies to one call or to a few, never to all: an answer that
    // adds dependencies at every visit would make the sort's walk explode.
    if (input_.ConsumeBool()) {
        rule.OnCall(input_.ConsumeIntegralInRange<int>(1, 8));
    } else {
        rule.Times(input_.ConsumeIntegralInRange<int>(1, 8));
    }
    const bool lock = std::string(target.function) == "ServiceRestartLockCtl";
    // A restart lock rule answers -1 or -2, so it is always a failure; other functions may get any
    // result.
    const int result = lock ? -1 - input_.ConsumeIntegralInRange<int>(0, 1) : Result();
    rule.Returns(result);
    if (lock) {
        // Limits the rule to calls that take the lock. A give-back must not match, or a lock
        // really taken could stay held and fail the accounting check.
        rule.WithArg(1, 1);
    }
    switch (target.output) {
    case Output::kNone:
        break;
    case Output::kText:
        // Without the text the rule sets only the result, so the library may meet a success whose
        // output was not written by the rule.
        if (input_.ConsumeBool()) {
            rule.WritesText(Pick(kValues, 64));
        }
        break;
    case Output::kInt:
        if (input_.ConsumeBool()) {
            rule.WritesInt(
                kStatuses[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kStatuses) - 1)]);
        }
        break;
    case Output::kList:
        if (input_.ConsumeBool()) {
            rule.Appends(Picks(kServiceNames, kMostEntries));
        }
        break;
    case Output::kRegistry: {
        std::vector<std::string> names = Picks(kServiceNames, kMostEntries);
        // unique drops only neighbouring duplicates, hence the sort: "web", "a", "web" becomes
        // "a", "web".
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        rule.Appends(names);
        break;
    }
    }
    if (input_.ConsumeBool()) {
        rule.WithoutError();
    }
    // The extra bool is drawn only for kAllowed. For kByOutcome the result decides: a push
    // answered with 0 or 1024 really happens, one answered with -2 does not.
    if ((target.through == Through::kAllowed && input_.ConsumeBool()) ||
        (target.through == Through::kByOutcome && result >= 0)) {
        rule.CallingThrough();
    }
    // The name is drawn while the rule is built and held by the lambda, so the removal takes no
    // input when the rule later fires.
    if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // The registry changes under the library's feet, as another caller's
        // removal would change it.
        rule.Runs([name = Pick(kServiceNames, 12)] { platform().RemoveService(name); });
    }
}

// The pointer must stay valid until the library call is made, and one call may need several: a
// rename keeps two. So kept_ has to be a container that does not move its strings as it grows,
// because a short string's text may lie inside the string object itself.
const char *PlatformWorld::Keep(std::string text) {
    kept_.push_back(std::move(text));
    return kept_.back().c_str();
}

// When null is allowed, one draw in sixteen gives it; otherwise no byte is spent on the question.
const char *PlatformWorld::Name(bool mayBeNull) {
    if (mayBeNull && input_.ConsumeIntegralInRange<int>(0, 15) == 0) {
        return nullptr;
    }
    return Keep(Pick(kServiceNames, 24));
}

const char *PlatformWorld::Resource(bool mayBeNull) {
    if (mayBeNull && input_.ConsumeIntegralInRange<int>(0, 15) == 0) {
        return nullptr;
    }
    return Keep(Pick(kResources, 24));
}

const char *PlatformWorld::Word(bool mayBeNull) {
    if (mayBeNull && input_.ConsumeIntegralInRange<int>(0, 15) == 0) {
        return nullptr;
    }
    return Keep(Pick(kWords, 24));
}

// A quarter of the masks are arbitrary, a quarter combine bits 0 to 6, and the remaining half have
// a single one of those bits: a draw of 3 gives 8.
unsigned int PlatformWorld::Mask() {
    switch (input_.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return input_.ConsumeIntegral<unsigned int>();
    case 1:
        return input_.ConsumeIntegralInRange<unsigned int>(0, 0x7F);
    default:
        return 1U << input_.ConsumeIntegralInRange<unsigned int>(0, 6);
    }
}

// Mostly -1 to 3, which goes a little beyond both sides of a 0 or 1 switch; one in eight is an
// arbitrary int.
int PlatformWorld::Flag() {
    if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return input_.ConsumeIntegral<int>();
    }
    return input_.ConsumeIntegralInRange<int>(-1, 3);
}

// Mostly one of the two resource categories; an arbitrary int in one draw of eight lets the
// library meet categories it may not know.
int PlatformWorld::Category() {
    if (input_.ConsumeIntegralInRange<int>(0, 7) == 0) {
        return input_.ConsumeIntegral<int>();
    }
    return input_.ConsumeBool() ? TLIB_SERVICECFG_VOLUME : TLIB_SERVICECFG_SHARE;
}

// The list stands for one the caller owns. CheckAccounting looks only at the library's own lists,
// so a target may leave this one unfreed.
SzList *PlatformWorld::CallerList() { return platform().NewList(Picks(kServiceNames, 3)); }

// Has calls to show only when the journal was enabled for this world through TESK_FUZZ_JOURNAL.
void PlatformWorld::PrintJournal() {
    for (const teskdouble::Call &call : platform().Journal()) {
        (void)std::fprintf(stderr, "  %s = %s%s\n", call.ToString().c_str(), call.result.c_str(),
                           call.injected ? " (injected)" : "");
    }
}

// Each failed check aborts, so the journal and the details of a failure are printed before the
// check that reports it. Runs after every library call, when nothing the library took may still be
// held.
void PlatformWorld::CheckAccounting() {
    if (!platform().Misuses().empty() || !platform().LiveLibraryLists().empty() ||
        !platform().HeldLocks().empty()) {
        PrintJournal();
    }
    for (const std::string &misuse : platform().Misuses()) {
        (void)std::fprintf(stderr, "platform misuse: %s\n", misuse.c_str());
    }
    FUZZ_CHECK(platform().Misuses().empty());
    for (const auto &[id, sequence] : platform().LiveLibraryLists()) {
        (void)std::fprintf(stderr, "leaked list #%d (allocation %d)\n", id, sequence);
    }
    FUZZ_CHECK(platform().LiveLibraryLists().empty());
    FUZZ_CHECK(platform().LiveGlobResults() == 0);
    for (const std::string &name : platform().HeldLocks()) {
        (void)std::fprintf(stderr, "restart lock of \"%s\" still held\n", name.c_str());
    }
    FUZZ_CHECK(platform().HeldLocks().empty());
}

void PlatformWorld::CheckStatus(int result) { FUZZ_CHECK(result == 0 || result == -1); }

void PlatformWorld::CheckPredicate(int result) { FUZZ_CHECK(result == 0 || result == 1); }

void PlatformWorld::CheckCallerList(const teskdouble::ListSnapshot &before, const SzList *current) {
    FUZZ_CHECK(platform().IsLive(current));
    // Compares identities rather than handles, because appending may replace a list's handle while
    // it remains the same list.
    FUZZ_CHECK(platform().IdOf(current) == before.id);
}

void PlatformWorld::CheckOnlyGrown(const teskdouble::ListSnapshot &before, const SzList *current) {
    CheckCallerList(before, current);
    const std::vector<std::string> entries = platform().Entries(current);
    // Must come before the comparison below, which reads as many entries from the current list as
    // there were before. From "a", "b" a result of "a", "b", "b" passes, while "b", "a", "b" does
    // not.
    FUZZ_CHECK(entries.size() >= before.entries.size());
    FUZZ_CHECK(std::equal(before.entries.begin(), before.entries.end(), entries.begin()));
}

void PlatformWorld::CheckCount(int result, const SzList *current) {
    // A failure is accepted whatever the list holds by then. Any other negative result turns into
    // a huge size_t in the cast and so cannot match the number of entries.
    FUZZ_CHECK(result == -1 ||
               static_cast<std::size_t>(result) == platform().Entries(current).size());
}

// `calls` must not be empty, or the upper bound of the index would wrap around.
int RunLibraryCalls(const std::uint8_t *data, std::size_t size,
                    std::span<const LibraryCall> calls) {
    FuzzedDataProvider input(data, size);
    PlatformWorld world(input);
    // The calls share one world, so a later one meets the services and rules as the earlier ones
    // left them. An input used up by building the world makes no call at all.
    for (int i = 0; i < 4 && input.remaining_bytes() > 0; ++i) {
        calls[input.ConsumeIntegralInRange<std::size_t>(0, calls.size() - 1)](world);
        // Checked after each call rather than once at the end, so that a leak is found right after
        // the call that caused it.
        PlatformWorld::CheckAccounting();
    }
    return 0;
}

}  // namespace tesk::fuzz
