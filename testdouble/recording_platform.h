// Control interface of the recording test double of the platform.
//
// The double implements every C function of teskcore.h and tesksdk.h in
// memory (libteskcore.so.6 and libtesksdk.so.6 built from testdouble/), and
// it captures syslog, glob and globfree of the process. A test scripts the
// platform through this header, calls the library, and then looks at the
// journal of platform calls, the captured log lines, the live lists and the
// state of the in-memory registry.
//
// Usage, in a test derived from the fixture in tests/unit/platform_fixture.h
// (which resets the double before each test and checks lists at TearDown):
//
//     platform().AddService("a").Set("is_application", "no");
//     platform().AddService("b").Set("ip_sensitive", "yes");
//     platform().AddService("c").Supported(false);
//     platform().Fail("TLIBServicePauseByReason").WithArg(0, "b").Returns(-1);
//     platform().Fail("TLIBCSzListAlloc").OnCall(2);        // 2nd allocation: NULL
//     platform().Fail("TLIBServicecfgStrGet").Returns(2).WritesText("yes");
//
//     SzList *out = NewList({"x"});                  // test-owned, freed by the fixture
//     const teskdouble::ListSnapshot before = platform().Snapshot(out);
//     EXPECT_EQ(TESKServiceListByType(SERVICE_TYPE_IP_SENS, &out), 2);
//     EXPECT_TRUE(platform().OnlyAppended(before, out, {"b"}));
//     EXPECT_EQ(platform().CallsTo("TLIBServiceIsSupport").size(), 3U);
//     EXPECT_THAT(platform().LogLines(), testing::IsEmpty());
//
// Text form of arguments in the journal (Call::args), also what WithArg
// compares against:
//   - strings as they are; a null pointer of any kind as kNull ("(null)");
//   - ints in decimal ("1024", "-1");
//   - a list handle as "#<id>", where <id> is the list's stable id (it stays
//     the same when a push moves the list to a new handle); a pointer to a
//     handle as "&#<id>", or "&(null)" when the handle it points to is null;
//     a handle that is not live (freed, stale or foreign) as "#stale"; the
//     entries of every list argument at call time are in Call::lists;
//   - an output buffer (char *buf with its size, the VolumePath record) as
//     "zeroed" when all of its bytes are zero at call time, else "dirty";
//   - an output int pointer (status, run key) as "&int", or kNull.
// Call::result is the returned value in the same text form ("(null)" or a
// "#<id>" for the functions that return a list, the string for those that
// return a string, "" for void functions).
//
// Behaviour of the C functions when no rule applies. "Refused" means -1 (or
// NULL) with the error state set: ERR_BAD_PARAMETERS for a null argument,
// kErrNoSuchService for an unknown service, kErrBadList for a list handle
// that is not live (also recorded as a misuse), all under kDoubleErrorFile
// and kDoubleErrorLine.
//   - Lists: TLIBCSzListAlloc gives a new empty list (size slots, at least 1).
//     Every successful TLIBCSzListPush moves the list: a new struct and slot
//     array, the old ones freed, the new handle stored through the pointer;
//     it returns the new entry's index. Under ASan or valgrind a freed list
//     struct is freed at once (their own quarantine reports a stale read);
//     otherwise it is poisoned (size and count -0x21524111, items NULL) and
//     held back for a while, so that no new list reuses its address: a
//     stale handle is never live again and reads nonsense. Every other
//     call that appends (TLIBServiceEnum, TLIBServicecfgInfoGet,
//     TLIBServiceGlobalSettingGet, TESKShareEnumByMntPath) pushes the same
//     way. Get and Remove of an index
//     out of range are refused and recorded as misuses. Pop of an empty list
//     gives NULL; otherwise the list itself. Dump2Str joins the entries and
//     returns the bytes written with the NUL (so an empty list gives 1); a
//     text that does not fit is refused (kErrTooLong) and nothing is written.
//   - TLIBServiceEnum appends every name in registry order and returns 0.
//     TLIBServiceIsSupport gives 1 for a supported service, 0 for an
//     unsupported or unknown one (no error recorded).
//   - TLIBServicecfgStrGet: 1 with the value (cut to size - 1 bytes and
//     NUL-terminated) when the key is set; 0 when it is not (the error state
//     is left alone); refused for an unknown service. Only the bytes of the
//     value and its NUL are written.
//   - TLIBServicecfgActionHookGet: the hook's length with the hook in the
//     buffer, 0 when the service has no hook for the action, refused
//     (kErrTooLong) when it does not fit.
//   - Pause and resume set kStatusPaused / kStatusRunning, stop sets
//     kStatusStopped. PauseByReason adds the reason to the service's
//     TLIB_SERVICECFG_PAUSE_REASON list (once) and pauses; ResumeByReason
//     removes it and resumes when it was held and no reason is left (a
//     reason not held changes nothing). 0 on success. Run keys are never
//     changed by these calls.
//   - TLIBServicecfgInfoGet appends the category's entries (none for a
//     category never set); InfoSet replaces them by the list's entries,
//     except that it is refused (kErrListChanged, nothing changed) when the
//     calling thread's last list read was of that list and the list changed
//     since (one remembered read per thread, replaced by its own write);
//     InfoFind gives 1 when the resource is listed, else 0.
//   - Run key get/set, ServiceSetOverride (counts), TLIBCIsOrmix, global
//     settings (an unknown group or key appends nothing and returns 0):
//     as scripted. TLIBCExec, ServiceRunHookByAction and the init job calls
//     return the scripted result, default 0, and do nothing else.
//   - The sdk calls: see AddVolume and AddShare.
//   - TeskStandinDescribe, the stand-in's optional describe query
//     (standin/tesk_describe.h), for its topics of known names only:
//     TESK_DESCRIBE_SHARES gives the names of AddShare, TESK_DESCRIBE_VOLUMES
//     the mount paths of AddVolume (both in the order scripted), and
//     TESK_DESCRIBE_SETTING_GROUPS the groups of SetGlobalSetting (in name
//     order); one name a line, each once, "" when none, and the answer's
//     length. Every other topic, and an answer that does not fit, gives -1
//     with the buffer emptied. It never changes the error state, not even
//     under a rule (as the stand-in's never does); a rule's WritesText is
//     the answer. Journal: topic, value, text, buffer, size.
//
// State is per process and guarded by one recursive lock, so the double may
// be called from several threads; the error state is per process, not per
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "syslog_capture.h"
#include "teskcore.h"

namespace teskdouble {

// The text of a null pointer argument in the journal.
inline constexpr const char *kNull = "(null)";

// Status codes of the double, the stand-in's own. A new service is running;
// pause and stop put a service into the two codes in which a restart skips it.
inline constexpr int kStatusRunning = 1;
inline constexpr int kStatusStopped = 2;
inline constexpr int kStatusPaused = 8;

// The error state that an injected result records unless the rule says
// otherwise (ErrorCode / WithoutError).
inline constexpr int kInjectedErrorCode = 0x0BAD;
inline constexpr const char *kInjectedErrorFile = "injected.c";
inline constexpr int kInjectedErrorLine = 77;

// The error state that the double records for its own refusals (unknown
// service, bad list handle, value that does not fit, ...). The code tells
// which; the file and line are fixed so that tests can spell the suffix.
inline constexpr const char *kDoubleErrorFile = "teskcore_double.c";
inline constexpr int kDoubleErrorLine = 1;
inline constexpr int kErrNoSuchService = 0x0E01;
inline constexpr int kErrBadList = 0x0E02;
inline constexpr int kErrNoSuchEntry = 0x0E03;
inline constexpr int kErrTooLong = 0x0E04;
inline constexpr int kErrNoSuchVolume = 0x0E05;
inline constexpr int kErrNoSuchFile = 0x0E06;
inline constexpr int kErrNoSuchLock = 0x0E07;
inline constexpr int kErrListChanged = 0x0E08;

// One platform call as the library made it.
struct Call {
    std::string function;
    std::vector<std::string> args;                  // text form, see the top of this file
    std::map<int, std::vector<std::string>> lists;  // argument index -> list entries at call time
    std::string result;                             // text form of the returned value
    bool injected = false;                          // the result came from a Fail rule
    int sequence = 0;                               // position in the journal, from 0

    // "Function(arg0, arg1, ...)" for messages and whole-sequence comparisons.
    std::string ToString() const;
};

// The state of a list at one moment, for OnlyAppended.
struct ListSnapshot {
    int id = 0;
    std::vector<std::string> entries;
};

// Configures one injection rule, created by RecordingPlatform::Fail. Every
// modifier edits the stored rule at once, so the builder may be dropped at
// any point. A rule matches a call of its function when all of its argument
// filters match; by default it then applies to every matching call. When
// several rules match one call, the one added first applies.
//
// What an applied rule does:
//   - int functions return Returns() (default -1), after writing the
//     WritesText / WritesInt / Appends output if any;
//   - functions that return a pointer (TLIBCSzListAlloc, TLIBCSzListGet,
//     TLIBCSzListPop, TLIBCErrorGetFile) return NULL;
//   - void functions (TLIBCSzListFree, TLIBCErrSetEx) are not injectable;
//   - unless WithoutError() is given, the error state is set to the rule's
//     code, file and line (default kInjectedError*), as a failing platform
//     call would leave it;
//   - unless CallingThrough() is given, the double's own behaviour is not
//     run (no state change, no output but the scripted one).
class FailureBuilder {
public:
    // Only the n-th matching call (from 1, counted since the rule was added)
    // is affected; with no argument filter that is the n-th call of the
    // function made after Fail().
    FailureBuilder &OnCall(int n);
    // Only the first `times` matching calls are affected.
    FailureBuilder &Times(int times);
    // Argument filter: the argument at `index` (from 0), in the journal's
    // text form, equals `text`.
    FailureBuilder &WithArg(int index, const std::string &text);
    FailureBuilder &WithArg(int index, int value);
    // The value returned by an int function.
    FailureBuilder &Returns(int value);
    // Writes `text`, NUL-terminated and cut to the buffer's size, into the
    // function's output buffer (TLIBServicecfgStrGet,
    // TLIBServicecfgActionHookGet, TLIBCSzListDump2Str, TESKFSUuidGet).
    FailureBuilder &WritesText(const std::string &text);
    // Stores `value` through the function's int pointer
    // (TLIBServiceStatusGet, TLIBServicecfgRunKeyGet).
    FailureBuilder &WritesInt(int value);
    // Pushes the entries onto the function's list argument (TLIBServiceEnum,
    // TLIBServicecfgInfoGet, TLIBServiceGlobalSettingGet,
    // TESKShareEnumByMntPath), moving it as every push does.
    FailureBuilder &Appends(std::vector<std::string> entries);
    // The error state recorded when the rule applies.
    FailureBuilder &ErrorCode(int code, const std::string &file = kInjectedErrorFile,
                              int line = kInjectedErrorLine);
    // The rule leaves the error state alone.
    FailureBuilder &WithoutError();
    // Runs the double's own behaviour first, then overrides the result (and
    // writes the scripted output, if any).
    FailureBuilder &CallingThrough();
    // Runs `action` when the rule applies, before the call returns; it may
    // change the double (for example add a service in the middle of a walk).
    FailureBuilder &Runs(std::function<void()> action);

private:
    friend class RecordingPlatform;
    explicit FailureBuilder(int ruleId) : ruleId_(ruleId) {}
    int ruleId_;
};

// Scripts one registered service; returned by AddService and Service.
class ServiceBuilder {
public:
    ServiceBuilder &Supported(bool supported);
    // A stored string value (TLIBServicecfgStrGet).
    ServiceBuilder &Set(const std::string &key, const std::string &value);
    ServiceBuilder &Status(int status);
    ServiceBuilder &RunKey(int runKey);
    // The list of one configuration category, replacing what it held.
    ServiceBuilder &List(int category, std::vector<std::string> entries);
    // The action hook for one action code (TLIBServicecfgActionHookGet).
    ServiceBuilder &Hook(int action, const std::string &hook);

private:
    friend class RecordingPlatform;
    explicit ServiceBuilder(std::string name) : name_(std::move(name)) {}
    std::string name_;
};

// What the double holds for one service, as the tests read it back.
struct ServiceState {
    std::string name;
    bool supported = true;
    std::map<std::string, std::string> values;
    int status = kStatusRunning;
    int runKey = 0;
    std::map<int, std::vector<std::string>> lists;  // category -> entries
    std::map<int, std::string> hooks;               // action code -> hook
    int overrideCount = 0;                          // ServiceSetOverride calls
};

// One volume of the sdk side.
struct VolumeState {
    std::string mountPath;
    std::string uuid;
};

class RecordingPlatform {
public:
    // Forgets everything: registry, settings, volumes, shares, key/value
    // files, scripted results, rules, journal, log, error state, locks and
    // list accounting. Lists that are still live are freed (and dropped from
    // the accounting) so that a reset never leaks. Called by the fixture
    // before each test.
    void Reset();

    // ---- Registry -------------------------------------------------------
    // Registers a service at the end of the registry order (the order of
    // TLIBServiceEnum), supported, running, with no values. Adding a name
    // twice scripts the existing service.
    ServiceBuilder AddService(const std::string &name);
    // Scripts an existing service (added on first use, as AddService).
    ServiceBuilder Service(const std::string &name);
    void RemoveService(const std::string &name);
    // The state of a service; nullopt when it is not registered.
    std::optional<ServiceState> Find(const std::string &name) const;
    // The names in registry order.
    std::vector<std::string> ServiceNames() const;
    // Shorthands on an existing service; an unknown name is recorded as a
    // misuse (so the fixture fails the test) and gives 0 or an empty list.
    int StatusOf(const std::string &name) const;
    int RunKeyOf(const std::string &name) const;
    int OverrideCountOf(const std::string &name) const;
    std::vector<std::string> ListOf(const std::string &name, int category) const;

    // The values of TLIBServiceGlobalSettingGet for (group, key).
    void SetGlobalSetting(const std::string &group, const std::string &key,
                          std::vector<std::string> values);

    // ---- Results of calls that run something -----------------------------
    // TLIBCExec of `program` returns `result` (default 0 for every program).
    void SetExecResult(const std::string &program, int result);
    // ServiceRunHookByAction of `hook` returns `result` (default 0).
    void SetHookResult(const std::string &hook, int result);
    // ServicecfgInitJobRestart / ServicecfgInitJobReload return `result`
    // (default 0).
    void SetInitJobRestartResult(int result);
    void SetInitJobReloadResult(int result);

    // ---- Restart locks ---------------------------------------------------
    // Taking a lock (op 1) marks it held; giving it back (op -1) clears it.
    // Taking a held lock or giving back one that is not held returns -1
    // (kErrNoSuchLock) and is recorded as a misuse. Other ops return -1.
    std::vector<std::string> HeldLocks() const;

    // ---- Device kind -----------------------------------------------------
    // TLIBCIsOrmix returns 1 when set, 0 otherwise (default false).
    void SetOrmix(bool ormix);

    // ---- Key/value files (TLIBCFileSetKeyValue / TLIBCFileRemoveKey) ------
    // In memory only. Setting a key creates the file; removing a key of an
    // unknown file or an absent key returns -1 (kErrNoSuchFile /
    // kErrNoSuchEntry). A null file or key returns -1 (ERR_BAD_PARAMETERS).
    std::map<std::string, std::string> KeyValueFile(const std::string &file) const;
    bool KeyValueFileExists(const std::string &file) const;
    void SetKeyValueFile(const std::string &file, std::map<std::string, std::string> entries);

    // ---- sdk: volumes and shares ----------------------------------------
    // A path resolves to the volume whose mount path is its longest prefix
    // ending at a '/' or at the end of the path. VolumePathParseEx fills the
    // record (index in insertion order, mount path, the rest of the path)
    // and returns 0; TESKFSUuidGet writes the volume's UUID and returns 0;
    // both return -1 (kErrNoSuchVolume) for a path on no volume.
    void AddVolume(const std::string &mountPath, const std::string &uuid);
    // TESKShareEnumByMntPath of the mount path appends the names of its
    // shares in insertion order; a mount path of no volume returns -1.
    void AddShare(const std::string &shareName, const std::string &mountPath);

    // ---- glob ------------------------------------------------------------
    // glob() of exactly `pattern` delivers `paths` (in the given order) and
    // returns 0, or GLOB_NOMATCH when `paths` is empty; other patterns go to
    // the C library's glob. globfree of a scripted result frees it.
    void SetGlobResult(const std::string &pattern, std::vector<std::string> paths);
    // How many scripted glob results were delivered and not yet given to
    // globfree (the fixture expects none at TearDown).
    int LiveGlobResults() const;

    // ---- Failure injection ----------------------------------------------
    // Adds a rule for one function (its C name, e.g. "TLIBCSzListAlloc");
    // see FailureBuilder for what it does.
    FailureBuilder Fail(const std::string &function);
    // Drops every rule. A builder of a dropped rule edits nothing from then
    // on and records a misuse ("FailureBuilder::Returns of a rule that was
    // cleared"), as after Reset.
    void ClearFailures();

    // ---- Journal ---------------------------------------------------------
    // Every call of a platform function, glob and globfree (not syslog) in
    // order. Recording may be turned off for benchmarks.
    std::vector<Call> Journal() const;
    std::vector<Call> CallsTo(const std::string &function) const;
    // The calls to any of `functions`, in journal order.
    std::vector<Call> CallsTo(std::initializer_list<std::string> functions) const;
    // The ToString() of the calls to any of `functions` (all calls when
    // empty), in journal order; handy with ElementsAre.
    std::vector<std::string> CallTexts(std::initializer_list<std::string> functions = {}) const;
    void ClearJournal();
    void SetJournalEnabled(bool enabled);

    // ---- Error state -----------------------------------------------------
    int ErrorCode() const;
    std::string ErrorFile() const;
    int ErrorLine() const;
    // Sets the error state as TLIBCErrSetEx would, without a journal entry.
    void SetError(int code, const std::string &file, int line);

    // ---- syslog capture --------------------------------------------------
    // Lines captured since the last Reset or ClearLog.
    std::vector<LogLine> LogLines() const;
    std::vector<std::string> LogTexts() const;
    void ClearLog();

    // ---- Lists -----------------------------------------------------------
    // A list made by the test: test-owned, so the fixture does not count it
    // as leaked; the test or the fixture frees it.
    SzList *NewList(std::initializer_list<std::string> entries);
    SzList *NewList(const std::vector<std::string> &entries);
    // The entries of a live list, read through the double's own record; a
    // handle that is not live is recorded as a misuse and gives no entries.
    std::vector<std::string> Entries(const SzList *list) const;
    // The stable id of a live list; 0 when the handle is not live.
    int IdOf(const SzList *list) const;
    // The current handle of the list with that id; nullptr when freed.
    SzList *HandleOf(int id) const;
    bool IsLive(const SzList *list) const;
    ListSnapshot Snapshot(const SzList *list) const;
    // True when `current` is the same list as the snapshot (same id), still
    // holds the snapshot's entries at the same indexes, and holds exactly
    // `appended` after them. The message says what differs.
    struct Verdict {
        bool ok;
        std::string message;
        explicit operator bool() const { return ok; }
    };
    Verdict OnlyAppended(const ListSnapshot &before, const SzList *current,
                         const std::vector<std::string> &appended) const;
    // The ids of the live lists that the test did not create with NewList,
    // each with the journal sequence of its allocation.
    std::map<int, int> LiveLibraryLists() const;
    // Frees every live test-owned list (the fixture does this at TearDown).
    void FreeTestLists();
    // How many pushes moved a list since the last Reset.
    int MoveCount() const;

    // ---- Misuse ----------------------------------------------------------
    // Calls that a correct library never makes: a stale or foreign list
    // handle, a double free, an index out of range, an unbalanced restart
    // lock, an exception caught at the C boundary. The fixture expects none.
    std::vector<std::string> Misuses() const;
    // Forgets the misuses seen so far (for a test that provokes one).
    void ClearMisuses();
};

// The one instance of the double in the process.
RecordingPlatform &Platform();

}  // namespace teskdouble
