// The double's state and the machinery shared by its C functions: the
// journal entry of a call, rule matching, the list records. Internal to the
// double's libraries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "recording_platform.h"
#include "tesksdk.h"

namespace teskdouble::detail {

// What the double allocates for a list: the public fields first, then its own.
struct ListRecord {
    SzList pub;
    uint32_t magic;
    int id;
    bool testOwned;
    int allocationSequence;  // journal sequence of the allocating call, -1 for NewList
};

inline constexpr uint32_t kListMagic = 0x545A4C53;

struct Rule {
    int id = 0;  // stable for the rule's life, unlike its place among the rules
    std::string function;
    std::vector<std::pair<int, std::string>> argFilters;
    int onlyCall = 0;    // 0: every matching call
    int timesLeft = -1;  // -1: no limit
    int matched = 0;
    int result = -1;
    std::optional<std::string> text;
    std::optional<int> intValue;
    std::optional<std::vector<std::string>> appends;
    bool recordError = true;
    int errorCode = kInjectedErrorCode;
    std::string errorFile = kInjectedErrorFile;
    int errorLine = kInjectedErrorLine;
    bool callThrough = false;
    std::function<void()> action;
};

struct ErrorState {
    int code = 0;
    std::string file;
    int line = 0;
};

struct Share {
    std::string name;
    std::string mountPath;
};

// One service's restart lock. A give-back that follows a failed take is the
// contract's order of calls (the take's result is not read), so it is refused
// like any give-back by a non-holder but is no misuse of the caller's.
struct RestartLockState {
    bool held = false;
    std::thread::id owner;
    bool takeFailed = false;
};

// The list a thread read last (TLIBServicecfgInfoGet): its write back of
// that list is refused when the list changed in between.
struct ListRead {
    std::string service;
    int category = 0;
    std::vector<std::string> entries;
};

// Everything a test scripts or the double records, at its initial value; a
// reset assigns a fresh one, so that no field is forgotten.
struct Scenario {
    std::vector<std::string> order;
    std::unordered_map<std::string, ServiceState> services;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> globalSettings;
    std::map<std::string, int> execResults;
    std::map<std::string, int> hookResults;
    int initJobRestartResult = 0;
    int initJobReloadResult = 0;
    std::map<std::string, RestartLockState> locks;
    std::map<std::thread::id, ListRead> listReads;
    bool ormix = false;
    std::map<std::string, std::map<std::string, std::string>> keyValueFiles;
    std::vector<VolumeState> volumes;
    std::vector<Share> shares;
    std::map<std::string, std::vector<std::string>> globResults;
    std::vector<std::pair<char **, size_t>> scriptedGlobVectors;  // path vector, offsets

    std::deque<Rule> rules;

    std::vector<Call> journal;
    bool journalEnabled = true;
    int nextSequence = 0;

    ErrorState error;

    std::unordered_map<const SzList *, ListRecord *> live;
    std::map<int, ListRecord *> byId;
    int nextListId = 0;
    int moves = 0;
    std::deque<ListRecord *> quarantine;  // retired records, poisoned, not yet freed

    std::vector<std::string> misuses;
};

// The scenario and what outlives a reset.
struct State : Scenario {
    std::recursive_mutex mutex;
    std::set<std::string> errorFiles;  // TLIBCErrorGetFile hands out pointers into this set
    int nextRuleId = 0;  // never reused, so that a builder of a cleared rule finds none
};

State &GlobalState();

// Locks the state for one C call or one control call.
using Lock = std::lock_guard<std::recursive_mutex>;

// Runs `body(state)` under the state's lock.
template <typename F>
decltype(auto) Locked(F &&body) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return body(state);
}

// Text forms of arguments, as documented in recording_platform.h.
std::string Text(const char *value);
std::string Text(int value);
std::string BufferText(const void *buffer, int size);
std::string IntPointerText(const int *value);

void AddMisuse(State &state, std::string what);
void SetError(State &state, int code, const char *file, int line);
// The double's own refusals, under its fixed file and line.
void SetDoubleError(State &state, int code);

// List records.
ListRecord *LiveRecord(State &state, const SzList *list);
ListRecord *NewRecord(State &state, int size, bool testOwned, int allocationSequence);
void FreeRecord(State &state, ListRecord *record);
// Appends a copy; always moves the list to a new handle, stored in *handle.
void PushEntry(State &state, SzList **handle, const char *entry);
std::vector<std::string> EntriesOf(const SzList *list);

// Frees a path vector that the scripted glob made.
void FreeGlobVector(char **vector, size_t offsets);

// The service of that name, added at the end of the registry if it is new.
ServiceState &ServiceOrAdd(State &state, const std::string &name);

// The live rule of that id; null once the rules are cleared.
Rule *RuleWithId(State &state, int id);

// One call of a C function, from its start to its return.
class Invocation {
public:
    Invocation(State &state, const char *function);

    // The C function's name, as the journal gives it.
    const char *Function() const { return call_.function.c_str(); }

    // Adds the arguments in order; list arguments also record their entries.
    Invocation &Arg(const std::string &text);
    Invocation &ListArg(const SzList *list);
    Invocation &ListHandleArg(SzList *const *handle);

    // Outputs that an applied rule writes.
    Invocation &TextOutput(char *buffer, int size);
    Invocation &IntOutput(int *value);
    Invocation &ListOutput(SzList **handle);

    // Opens the journal entry and picks the rule that applies, if any.
    // Call after the arguments.
    const Rule *Begin();

    // Finishes an int call: with a rule, runs `behaviour` only when the rule
    // calls through, writes the scripted output and returns the rule's
    // result; without one, returns what `behaviour` gives.
    int Run(const std::function<int()> &behaviour);
    // The same for a call that returns a pointer; a rule gives NULL.
    template <typename T>
    T *RunPointer(const std::function<T *()> &behaviour,
                  const std::function<std::string(T *)> &text);
    // A void call: no rule applies.
    void RunVoid(const std::function<void()> &behaviour);

private:
    void ApplyRuleEffects();
    void Finish(const std::string &result);

    State &state_;
    Call call_;
    const Rule *rule_ = nullptr;
    int journalIndex_ = -1;
    char *textBuffer_ = nullptr;
    int textSize_ = 0;
    int *intOutput_ = nullptr;
    SzList **listOutput_ = nullptr;
};

template <typename T>
T *Invocation::RunPointer(const std::function<T *()> &behaviour,
                          const std::function<std::string(T *)> &text) {
    T *result = nullptr;
    if (rule_ == nullptr) {
        result = behaviour();
    } else {
        if (rule_->callThrough) {
            behaviour();
        }
        ApplyRuleEffects();
    }
    Finish(text(result));
    return result;
}

// Runs the body of a C function; an exception is recorded as a misuse and
// gives `fallback`, so that nothing escapes the C boundary.
template <typename R, typename F>
R Guarded(const char *function, R fallback, F &&body) noexcept {
    try {
        return body();
    } catch (const std::exception &error) {
        try {
            AddMisuse(GlobalState(), std::string("exception in ") + function + ": " + error.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            AddMisuse(GlobalState(), std::string("exception in ") + function);
        } catch (...) {
        }
    }
    return fallback;
}

// One C function of the double: `body(state, call)` under the state's lock,
// with `call` the journal entry of `function` (spelt once, as __func__ of
// the C function), and the exception guard of Guarded.
//
//     extern "C" int TLIBServicePause(const char *name) {
//         return CCall(__func__, -1, [&](State &state, Invocation &call) {
//             call.Arg(Text(name));
//             call.Begin();
//             return call.Run([&] { return Pause(state, name); });
//         });
//     }
template <typename R, typename F>
R CCall(const char *function, R fallback, F &&body) noexcept {
    return Guarded(function, fallback, [&]() -> R {
        return Locked([&](State &state) -> R {
            Invocation call(state, function);
            return body(state, call);
        });
    });
}

}  // namespace teskdouble::detail
