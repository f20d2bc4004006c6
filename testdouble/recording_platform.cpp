// The double's state and the control API that tests script and read it by.
#include "recording_platform.h"

#include <algorithm>
#include <cstdlib>

#include "double_state.h"

namespace teskdouble::detail {

// The first call creates the state, and the language makes concurrent first calls wait until that
// is done.
State &GlobalState() {
    static auto *state = new State;  // never destroyed: C calls may come during exit
    return *state;
}

// Takes the lock itself although callers such as KnownService and Entries already hold it, which
// works only because the mutex is recursive.
void AddMisuse(State &state, std::string what) {
    const Lock lock(state.mutex);
    state.misuses.push_back(std::move(what));
}

// Unlike AddMisuse this takes no lock, so the caller must hold it, as RecordingPlatform::SetError
// does through Locked. A null file is stored as an empty string.
void SetError(State &state, int code, const char *file, int line) {
    state.error.code = code;
    state.error.file = file == nullptr ? "" : file;
    state.error.line = line;
}

void SetDoubleError(State &state, int code) {
    SetError(state, code, kDoubleErrorFile, kDoubleErrorLine);
}

}  // namespace teskdouble::detail

namespace teskdouble {

using detail::Locked;
using detail::State;

// A glob of "/a*" with flags 0 and no callback reads "glob(/a*, 0, (null))". Arguments are neither
// quoted nor escaped; a test that needs their exact borders compares `args`.
std::string Call::ToString() const {
    std::string text = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i == 0 ? "" : ", ") + args[i];
    }
    return text + ")";
}

// The object has no data members. Its methods all work on the state behind GlobalState or on the
// captured log, so it is only a handle to them.
RecordingPlatform &Platform() {
    static RecordingPlatform platform;
    return platform;
}

namespace {

// The pointer leads into the registry and is good only while the lock is held, so callers copy the
// field they want before their Locked call ends. `asker` starts the misuse text, as in "StatusOf
// of unknown service x".
const ServiceState *KnownService(State &state, const std::string &name, const char *asker) {
    const auto found = state.services.find(name);
    if (found == state.services.end()) {
        detail::AddMisuse(state, std::string(asker) + " of unknown service " + name);
        return nullptr;
    }
    return &found->second;
}

}  // namespace

// ---- RecordingPlatform ---------------------------------------------------

void RecordingPlatform::Reset() {
    Locked([](State &state) {
        // FreeRecord erases the record from byId, which would break a loop over that map, so the
        // records are collected first.
        std::vector<detail::ListRecord *> live;
        for (const auto &[id, record] : state.byId) {
            live.push_back(record);
        }
        for (detail::ListRecord *record : live) {
            detail::FreeRecord(state, record);
        }
        // This has to follow the loop above, because freeing a live list may put its record into
        // the quarantine. Only the structs are left to free here; the slot arrays went when the
        // lists were freed or moved.
        for (detail::ListRecord *record : state.quarantine) {
            std::free(record);
        }
        // Delivered results that never reached globfree are released here. The pointers a test
        // still holds to them are invalid from now on.
        for (const auto &[vector, offsets] : state.scriptedGlobVectors) {
            detail::FreeGlobVector(vector, offsets);
        }
        // Only the Scenario part of the state is replaced; members that State declares itself keep
        // their values. A new field that a reset must clear therefore belongs in Scenario.
        static_cast<detail::Scenario &>(state) = detail::Scenario{};
    });
    ClearCapturedLog();
}

// The builder keeps the name, not a reference to the entry, so it does not dangle when the service
// is removed.
ServiceBuilder RecordingPlatform::AddService(const std::string &name) {
    Locked([&](State &state) { detail::ServiceOrAdd(state, name); });
    return ServiceBuilder(name);
}

ServiceBuilder RecordingPlatform::Service(const std::string &name) { return AddService(name); }

// The registry and the order list describe the same set of names and must change together. An
// unknown name removes nothing and is no misuse.
void RecordingPlatform::RemoveService(const std::string &name) {
    Locked([&](State &state) {
        state.services.erase(name);
        std::erase(state.order, name);
    });
}

// Gives a copy, which does not follow later changes. Unlike StatusOf and its siblings it records
// no misuse for an unknown name, so it suits a test that asks whether a service exists.
std::optional<ServiceState> RecordingPlatform::Find(const std::string &name) const {
    return Locked([&](State &state) -> std::optional<ServiceState> {
        const auto found = state.services.find(name);
        if (found == state.services.end()) {
            return std::nullopt;
        }
        return found->second;
    });
}

std::vector<std::string> RecordingPlatform::ServiceNames() const {
    return Locked([&](State &state) -> std::vector<std::string> { return state.order; });
}

int RecordingPlatform::StatusOf(const std::string &name) const {
    return Locked([&](State &state) -> int {
        const ServiceState *service = KnownService(state, name, "StatusOf");
        return service == nullptr ? 0 : service->status;
    });
}

// 0 is also the run key of a new service, so only the recorded misuse tells an unknown name from
// an unset key.
int RecordingPlatform::RunKeyOf(const std::string &name) const {
    return Locked([&](State &state) -> int {
        const ServiceState *service = KnownService(state, name, "RunKeyOf");
        return service == nullptr ? 0 : service->runKey;
    });
}

int RecordingPlatform::OverrideCountOf(const std::string &name) const {
    return Locked([&](State &state) -> int {
        const ServiceState *service = KnownService(state, name, "OverrideCountOf");
        return service == nullptr ? 0 : service->overrideCount;
    });
}

std::vector<std::string> RecordingPlatform::ListOf(const std::string &name, int category) const {
    return Locked([&](State &state) -> std::vector<std::string> {
        const ServiceState *service = KnownService(state, name, "ListOf");
        if (service == nullptr) {
            return {};
        }
        // A known service without this category gives an empty list and no misuse.
        const auto found = service->lists.find(category);
        return found == service->lists.end() ? std::vector<std::string>{} : found->second;
    });
}

void RecordingPlatform::SetGlobalSetting(const std::string &group, const std::string &key,
                                         std::vector<std::string> values) {
    Locked([&](State &state) { state.globalSettings[{group, key}] = std::move(values); });
}

void RecordingPlatform::SetExecResult(const std::string &program, int result) {
    Locked([&](State &state) { state.execResults[program] = result; });
}

void RecordingPlatform::SetHookResult(const std::string &hook, int result) {
    Locked([&](State &state) { state.hookResults[hook] = result; });
}

void RecordingPlatform::SetInitJobRestartResult(int result) {
    Locked([&](State &state) { state.initJobRestartResult = result; });
}

void RecordingPlatform::SetInitJobReloadResult(int result) {
    Locked([&](State &state) { state.initJobReloadResult = result; });
}

std::vector<std::string> RecordingPlatform::HeldLocks() const {
    return Locked([&](State &state) -> std::vector<std::string> {
        std::vector<std::string> held;
        for (const auto &[name, lock] : state.locks) {
            // An entry in the map does not by itself mean that the lock is taken; the flag
            // decides.
            if (lock.held) {
                held.push_back(name);
            }
        }
        return held;
    });
}

void RecordingPlatform::SetOrmix(bool ormix) {
    Locked([&](State &state) { state.ormix = ormix; });
}

// An absent file and a file without entries both give an empty map; KeyValueFileExists tells them
// apart.
std::map<std::string, std::string> RecordingPlatform::KeyValueFile(const std::string &file) const {
    return Locked([&](State &state) -> std::map<std::string, std::string> {
        const auto found = state.keyValueFiles.find(file);
        return found == state.keyValueFiles.end() ? std::map<std::string, std::string>{}
                                                  : found->second;
    });
}

bool RecordingPlatform::KeyValueFileExists(const std::string &file) const {
    return Locked([&](State &state) -> bool { return state.keyValueFiles.contains(file); });
}

// Replaces the whole content instead of merging. An empty map still creates the entry, so the file
// then exists without keys.
void RecordingPlatform::SetKeyValueFile(const std::string &file,
                                        std::map<std::string, std::string> entries) {
    Locked([&](State &state) { state.keyValueFiles[file] = std::move(entries); });
}

void RecordingPlatform::AddVolume(const std::string &mountPath, const std::string &uuid) {
    Locked([&](State &state) { state.volumes.push_back({mountPath, uuid}); });
}

void RecordingPlatform::AddShare(const std::string &shareName, const std::string &mountPath) {
    Locked([&](State &state) { state.shares.push_back({shareName, mountPath}); });
}

// An empty `paths` is stored too, and makes glob return GLOB_NOMATCH instead of passing the
// pattern on. Scripting a pattern again leaves results already delivered alone, since those hold
// their own copies of the paths.
void RecordingPlatform::SetGlobResult(const std::string &pattern, std::vector<std::string> paths) {
    Locked([&](State &state) { state.globResults[pattern] = std::move(paths); });
}

int RecordingPlatform::LiveGlobResults() const {
    return Locked(
        [&](State &state) -> int { return static_cast<int>(state.scriptedGlobVectors.size()); });
}

// The rule is stored at once and matches by function name even if the builder is dropped. The
// builder refers to it by id, and ClearFailures does not turn the id counter back, so a later rule
// does not take over the id of one dropped there.
FailureBuilder RecordingPlatform::Fail(const std::string &function) {
    return Locked([&](State &state) {
        detail::Rule &rule = state.rules.emplace_back();
        rule.id = ++state.nextRuleId;
        rule.function = function;
        return FailureBuilder(rule.id);
    });
}

void RecordingPlatform::ClearFailures() {
    Locked([&](State &state) { state.rules.clear(); });
}

std::vector<Call> RecordingPlatform::Journal() const {
    return Locked([&](State &state) -> std::vector<Call> { return state.journal; });
}

std::vector<Call> RecordingPlatform::CallsTo(const std::string &function) const {
    // The braces select the initializer_list overload; the bare name would call this same function
    // without end.
    return CallsTo({function});
}

std::vector<Call> RecordingPlatform::CallsTo(std::initializer_list<std::string> functions) const {
    return Locked([&](State &state) -> std::vector<Call> {
        std::vector<Call> calls;
        for (const Call &call : state.journal) {
            // Each call is tested once against the whole set, so a name given twice does not
            // duplicate its calls. An empty set matches nothing.
            if (std::find(functions.begin(), functions.end(), call.function) != functions.end()) {
                calls.push_back(call);
            }
        }
        return calls;
    });
}

std::vector<std::string> RecordingPlatform::CallTexts(
    std::initializer_list<std::string> functions) const {
    // The empty set is handled here because CallsTo would return no calls for it, while this
    // function promises all of them.
    const std::vector<Call> calls = functions.size() == 0 ? Journal() : CallsTo(functions);
    std::vector<std::string> texts;
    texts.reserve(calls.size());
    for (const Call &call : calls) {
        texts.push_back(call.ToString());
    }
    return texts;
}

void RecordingPlatform::ClearJournal() {
    Locked([&](State &state) { state.journal.clear(); });
}

void RecordingPlatform::SetJournalEnabled(bool enabled) {
    Locked([&](State &state) { state.journalEnabled = enabled; });
}

int RecordingPlatform::ErrorCode() const {
    return Locked([&](State &state) -> int { return state.error.code; });
}

std::string RecordingPlatform::ErrorFile() const {
    return Locked([&](State &state) -> std::string { return state.error.file; });
}

int RecordingPlatform::ErrorLine() const {
    return Locked([&](State &state) -> int { return state.error.line; });
}

void RecordingPlatform::SetError(int code, const std::string &file, int line) {
    Locked([&](State &state) { detail::SetError(state, code, file.c_str(), line); });
}

std::vector<LogLine> RecordingPlatform::LogLines() const { return CapturedLog(); }

std::vector<std::string> RecordingPlatform::LogTexts() const {
    std::vector<std::string> texts;
    for (const LogLine &line : CapturedLog()) {
        texts.push_back(line.text);
    }
    return texts;
}

void RecordingPlatform::ClearLog() { ClearCapturedLog(); }

SzList *RecordingPlatform::NewList(std::initializer_list<std::string> entries) {
    return NewList(std::vector<std::string>(entries));
}

SzList *RecordingPlatform::NewList(const std::vector<std::string> &entries) {
    return Locked([&](State &state) {
        // Test-owned keeps the list out of LiveLibraryLists, and -1 stands in for the journal
        // position that such a list does not have. PushEntry doubles the slots when they are full,
        // so entry 1025 would raise 1024 to 2048.
        detail::ListRecord *record = detail::NewRecord(state, 1024, true, -1);
        if (record == nullptr) {
            throw std::bad_alloc();
        }
        SzList *list = &record->pub;
        // Each PushEntry counts as a move, so three entries would add 3. The count is put back
        // afterwards, so that MoveCount leaves out the building of test lists.
        const int moves = state.moves;
        for (const std::string &entry : entries) {
            // Every push frees the old struct and stores a new handle in `list`, so only its value
            // after the loop may be returned.
            detail::PushEntry(state, &list, entry.c_str());
        }
        state.moves = moves;
        return list;
    });
}

// The handle is looked up before anything is read through it, because the memory behind a stale
// one may be gone. A null handle is not live either and is recorded as a misuse. Null slots come
// back as the text "(null)".
std::vector<std::string> RecordingPlatform::Entries(const SzList *list) const {
    return Locked([&](State &state) -> std::vector<std::string> {
        if (detail::LiveRecord(state, list) == nullptr) {
            detail::AddMisuse(state, "Entries of a list handle that is not live");
            return {};
        }
        return detail::EntriesOf(list);
    });
}

// A handle that is not live is an ordinary answer here and no misuse, which lets IsLive and
// OnlyAppended probe any handle. Only the address is looked up; the list is not read.
int RecordingPlatform::IdOf(const SzList *list) const {
    return Locked([&](State &state) -> int {
        const detail::ListRecord *record = detail::LiveRecord(state, list);
        return record == nullptr ? 0 : record->id;
    });
}

// The handle is good until the next push or free of the list; the id outlasts pushes, so ask again
// after each one.
SzList *RecordingPlatform::HandleOf(int id) const {
    return Locked([&](State &state) -> SzList * {
        const auto found = state.byId.find(id);
        return found == state.byId.end() ? nullptr : &found->second->pub;
    });
}

bool RecordingPlatform::IsLive(const SzList *list) const { return IdOf(list) != 0; }

// The id and the entries are read under separate locks, so no other thread should change the list
// meanwhile. A handle that is not live gives id 0 and no entries, and Entries records the misuse.
ListSnapshot RecordingPlatform::Snapshot(const SzList *list) const {
    return {IdOf(list), Entries(list)};
}

namespace {

// Entries "a" and "b" give {"a", "b"}. The quotes tell a list with one empty entry, {""}, from an
// empty list, {}.
std::string Joined(const std::vector<std::string> &entries) {
    std::string text = "{";
    for (size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "\"" : ", \"") + entries[i] + "\"";
    }
    return text + "}";
}

}  // namespace

RecordingPlatform::Verdict RecordingPlatform::OnlyAppended(
    const ListSnapshot &before, const SzList *current,
    const std::vector<std::string> &appended) const {
    const int id = IdOf(current);
    // Returning here keeps a dead handle from reaching Entries, which would add a misuse to the
    // failed verdict. It also means that a snapshot with id 0 never matches.
    if (id == 0) {
        return {false, "the list handle is not live (was it moved or freed?)"};
    }
    if (id != before.id) {
        return {false, "the handle belongs to list #" + std::to_string(id) + ", not to list #" +
                           std::to_string(before.id)};
    }
    // With "x" in the snapshot and "b" appended, the list must be exactly "x", "b". Comparing the
    // whole sequence catches lost, changed, reordered and surplus entries alike.
    std::vector<std::string> expected = before.entries;
    expected.insert(expected.end(), appended.begin(), appended.end());
    const std::vector<std::string> actual = Entries(current);
    if (actual != expected) {
        return {false, "the list holds " + Joined(actual) + ", expected " + Joined(expected)};
    }
    return {true, ""};
}

// PushEntry copies the whole record when it moves a list, so the id, the ownership flag and the
// allocation sequence are still those of the original allocation.
std::map<int, int> RecordingPlatform::LiveLibraryLists() const {
    return Locked([&](State &state) -> std::map<int, int> {
        std::map<int, int> lists;
        for (const auto &[id, record] : state.byId) {
            if (!record->testOwned) {
                lists[id] = record->allocationSequence;
            }
        }
        return lists;
    });
}

void RecordingPlatform::FreeTestLists() {
    Locked([&](State &state) {
        // Collected first for the same reason as in Reset. The quarantine is not emptied here, so
        // without a memory checker the freed structs stay held back.
        std::vector<detail::ListRecord *> owned;
        for (const auto &[id, record] : state.byId) {
            if (record->testOwned) {
                owned.push_back(record);
            }
        }
        for (detail::ListRecord *record : owned) {
            detail::FreeRecord(state, record);
        }
    });
}

// Only the pushes inside NewList are left out; a later push by the library onto a test-owned list
// counts like any other.
int RecordingPlatform::MoveCount() const {
    return Locked([&](State &state) -> int { return state.moves; });
}

std::vector<std::string> RecordingPlatform::Misuses() const {
    return Locked([&](State &state) -> std::vector<std::string> { return state.misuses; });
}

// Drops the messages only; the lists, locks and error state that the misuse left behind stay as
// they are.
void RecordingPlatform::ClearMisuses() {
    Locked([&](State &state) { state.misuses.clear(); });
}

}  // namespace teskdouble
