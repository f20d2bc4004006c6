// The core platform's programs, key/value files, device kind, service
// registry and service control, in memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "double_state.h"

using teskdouble::ServiceState;
using teskdouble::detail::CCall;
using teskdouble::detail::Invocation;
using teskdouble::detail::State;
using teskdouble::detail::Text;

namespace {

// Records the error and hands back -1, so that a body can fail in a single return statement; the
// helpers that return a pointer or a bool call it for the record alone.
int BadParameters(State &state) {
    teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS, teskdouble::kDoubleErrorFile,
                                 teskdouble::kDoubleErrorLine);
    return -1;
}

// The service of a name, or null with the double's error recorded.
ServiceState *FindService(State &state, const char *name) {
    // Null has to be caught before the lookup, since the map is searched by string and a null
    // pointer is not one. It gives ERR_BAD_PARAMETERS, while a name that is merely unknown gives
    // kErrNoSuchService. Nothing is created here, unlike in ServiceOrAdd.
    if (name == nullptr) {
        BadParameters(state);
        return nullptr;
    }
    const auto found = state.services.find(name);
    if (found == state.services.end()) {
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchService);
        return nullptr;
    }
    return &found->second;
}

// A list handle given by pointer, live and ready to be pushed to.
bool PushableHandle(State &state, SzList **handle, const char *function) {
    // A null handle is an ordinary bad parameter. A handle that is set but has no live record is
    // also noted as misuse, under the name of the calling function, and fails with kErrBadList.
    // Callers run this before PushAll so that nothing is pushed to a dead list.
    if (handle == nullptr || *handle == nullptr) {
        BadParameters(state);
        return false;
    }
    if (teskdouble::detail::LiveRecord(state, *handle) == nullptr) {
        teskdouble::detail::AddMisuse(state,
                                      std::string(function) + " of a list handle that is not live");
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrBadList);
        return false;
    }
    return true;
}

// Appends in the order of the entries and does not empty the list first, so what the caller
// already had in it stays in front.
void PushAll(State &state, SzList **handle, const std::vector<std::string> &entries) {
    for (const std::string &entry : entries) {
        teskdouble::detail::PushEntry(state, handle, entry.c_str());
    }
}

// Copies `text` NUL-terminated into the buffer, cut to its size.
void CopyCut(const std::string &text, char *buffer, int size) {
    // One byte is kept for the NUL: "hello" into a buffer of 4 becomes "hel". The size must be at
    // least 1, because with 0 the subtraction gives -1, which as size_t no longer limits anything;
    // both callers reject smaller sizes first.
    const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Returns the stored list itself, so that edits through the reference change the registry. A
// category not used before starts as an empty list.
std::vector<std::string> &CategoryList(ServiceState &service, int category) {
    return service.lists[category];
}

// The shared frame of calls whose only argument is a service name. The body runs only for a known
// service, and its result becomes the result of the C function; with an unknown or null name the
// error is already recorded by FindService.
template <typename Body>
int ServiceCall(const char *function, const char *name, Body &&body) {
    return CCall(function, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            return service == nullptr ? -1 : body(*service);
        });
    });
}

// Writes one int field of a service to *out.
int IntFieldGet(const char *function, const char *name, int *out, int ServiceState::*field) {
    // The pointer to member picks the field, so status and run key share one path. The service is
    // looked up before the output pointer is checked: an unknown name together with a null pointer
    // reports the missing service, not the bad parameter.
    return CCall(function, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(teskdouble::detail::IntPointerText(out)).IntOutput(out);
        call.Begin();
        return call.Run([&] {
            const ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            if (out == nullptr) {
                return BadParameters(state);
            }
            *out = service->*field;
            return 0;
        });
    });
}

}  // namespace

// The result depends on the program alone. The four arguments are noted with the call but do not
// choose between results.
extern "C" int TLIBCExec(const char *prog, const char *arg1, const char *arg2, const char *arg3,
                         const char *arg4) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(prog)).Arg(Text(arg1)).Arg(Text(arg2)).Arg(Text(arg3)).Arg(Text(arg4));
        call.Begin();
        return call.Run([&] {
            if (prog == nullptr) {
                return BadParameters(state);
            }
            // A program without a scripted result counts as having run well and gives 0, so a test
            // scripts only the programs whose exit value matters to it.
            const auto found = state.execResults.find(prog);
            return found == state.execResults.end() ? 0 : found->second;
        });
    });
}

// Flags are noted with the call and have no effect on what is stored.
extern "C" int TLIBCFileSetKeyValue(const char *file, const char *key, const char *value,
                                    int flags) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(file)).Arg(Text(key)).Arg(Text(value)).Arg(Text(flags));
        call.Begin();
        return call.Run([&] {
            if (file == nullptr || key == nullptr || value == nullptr) {
                return BadParameters(state);
            }
            // Creates the file and the key when they are new and overwrites an older value, so
            // setting a key does not need an existing file.
            state.keyValueFiles[file][key] = value;
            return 0;
        });
    });
}

extern "C" int TLIBCFileRemoveKey(const char *file, const char *key) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(file)).Arg(Text(key));
        call.Begin();
        return call.Run([&] {
            if (file == nullptr || key == nullptr) {
                return BadParameters(state);
            }
            // A file exists here once a key was stored under its name, and removing its last key
            // does not remove it. A second removal of the same key therefore fails with
            // kErrNoSuchEntry, while a file never written to fails with kErrNoSuchFile.
            const auto found = state.keyValueFiles.find(file);
            if (found == state.keyValueFiles.end()) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchFile);
                return -1;
            }
            // erase returns the number of keys removed, 0 or 1, which saves a lookup of its own.
            if (found->second.erase(key) == 0) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchEntry);
                return -1;
            }
            return 0;
        });
    });
}

extern "C" int TLIBCIsOrmix(void) {
    return CCall(__func__, 0, [&](State &state, Invocation &call) {
        call.Begin();
        return call.Run([&] { return state.ormix ? 1 : 0; });
    });
}

extern "C" int TLIBServiceEnum(SzList **ppList) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListHandleArg(ppList).ListOutput(ppList);
        call.Begin();
        return call.Run([&] {
            // The handle is checked even when the registry is empty, so a bad handle fails
            // whatever services are scripted.
            if (!PushableHandle(state, ppList, call.Function())) {
                return -1;
            }
            // Uses the order of registration, not that of the map, so the result follows the
            // test's script.
            PushAll(state, ppList, state.order);
            return 0;
        });
    });
}

extern "C" int TLIBServiceIsSupport(const char *name) {
    return CCall(__func__, 0, [&](State &state, Invocation &call) {
        call.Arg(Text(name));
        call.Begin();
        return call.Run([&] {
            // This is a yes-or-no question: a null or unknown name answers 0 and records no error,
            // which is why it does not go through FindService.
            if (name == nullptr) {
                return 0;
            }
            const auto found = state.services.find(name);
            return found != state.services.end() && found->second.supported ? 1 : 0;
        });
    });
}

extern "C" int TLIBServiceStatusGet(const char *name, int *status) {
    return IntFieldGet(__func__, name, status, &ServiceState::status);
}

extern "C" int TLIBServicePause(const char *name) {
    return ServiceCall(__func__, name, [](ServiceState &service) {
        // A plain pause adds no pause reason. A later TLIBServiceResumeByReason with a reason that
        // is not in the list thus leaves the service paused.
        service.status = teskdouble::kStatusPaused;
        return 0;
    });
}

extern "C" int TLIBServiceResume(const char *name) {
    return ServiceCall(__func__, name, [](ServiceState &service) {
        // Sets the status only; recorded pause reasons stay in their list and can still be read
        // through TLIBServicecfgInfoGet.
        service.status = teskdouble::kStatusRunning;
        return 0;
    });
}

extern "C" int TLIBServiceStop(const char *name, int flags) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(flags));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            // Stopping a service that is already stopped succeeds as well, and pause reasons are
            // kept. Flags are only noted with the call.
            service->status = teskdouble::kStatusStopped;
            return 0;
        });
    });
}

namespace {

// Pause reasons are a set: adding one pauses, removing the last resumes.
template <typename Change>
int ReasonCall(const char *function, const char *name, const char *reason, Change &&change) {
    // Both reason calls share the lookup and the checks; the change gets the service and its list
    // of pause reasons and decides on the status. The reasons live in the ordinary category list
    // TLIB_SERVICECFG_PAUSE_REASON, so the list calls and ServiceBuilder::List see and edit the
    // same entries.
    return CCall(function, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(reason));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            if (reason == nullptr) {
                return BadParameters(state);
            }
            change(*service, CategoryList(*service, TLIB_SERVICECFG_PAUSE_REASON),
                   std::string(reason));
            return 0;
        });
    });
}

}  // namespace

extern "C" int TLIBServicePauseByReason(const char *name, const char *reason) {
    return ReasonCall(
        __func__, name, reason,
        [](ServiceState &service, std::vector<std::string> &reasons, const std::string &added) {
            // A reason already present is not added again, so the list read back shows it once.
            // The status is set to paused either way, which matters when the service was resumed
            // or stopped in the meantime.
            if (std::find(reasons.begin(), reasons.end(), added) == reasons.end()) {
                reasons.push_back(added);
            }
            service.status = teskdouble::kStatusPaused;
        });
}

extern "C" int TLIBServiceResumeByReason(const char *name, const char *reason) {
    return ReasonCall(
        __func__, name, reason,
        [](ServiceState &service, std::vector<std::string> &reasons, const std::string &removed) {
            // Resumes only if this call removed something and nothing is left. With reasons {a,
            // b}, removing a leaves the service paused and removing b then sets it running.
            // Removing an unknown c from an empty list changes nothing, so a service paused
            // without a reason, or stopped, is not started by accident. The call returns 0 in all
            // these cases.
            if (std::erase(reasons, removed) > 0 && reasons.empty()) {
                service.status = teskdouble::kStatusRunning;
            }
        });
}

extern "C" int TLIBServiceGlobalSettingGet(const char *group, const char *key, SzList **ppList) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(group)).Arg(Text(key)).ListHandleArg(ppList).ListOutput(ppList);
        call.Begin();
        return call.Run([&] {
            if (group == nullptr || key == nullptr) {
                return BadParameters(state);
            }
            if (!PushableHandle(state, ppList, call.Function())) {
                return -1;
            }
            // Group and key together name a setting. One that was not scripted is no failure: the
            // call returns 0 and the caller's list stays as it was.
            const auto found = state.globalSettings.find({group, key});
            if (found != state.globalSettings.end()) {
                PushAll(state, ppList, found->second);
            }
            return 0;
        });
    });
}

// Returns 1 when the key has a value, 0 when it has none and -1 on failure. Callers must tell 0
// from 1, because the buffer is written only for 1.
extern "C" int TLIBServicecfgStrGet(const char *name, const char *key, char *buf, int size) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name))
            .Arg(Text(key))
            .Arg(teskdouble::detail::BufferText(buf, size))
            .Arg(Text(size));
        call.TextOutput(buf, size);
        call.Begin();
        return call.Run([&] {
            const ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            // CopyCut relies on this check: it needs a real buffer and a size of at least 1.
            if (key == nullptr || buf == nullptr || size <= 0) {
                return BadParameters(state);
            }
            const auto found = service->values.find(key);
            if (found == service->values.end()) {
                return 0;
            }
            // A value that is too long is cut and still gives 1, unlike in
            // TLIBServicecfgActionHookGet, which refuses it.
            CopyCut(found->second, buf, size);
            return 1;
        });
    });
}

namespace {

// Whether the calling thread's last list read was of this list and the list
// is no longer what it read.
bool ChangedSinceRead(const State &state, const std::string &service, int category,
                      const std::vector<std::string> &current) {
    // There is one record per thread, that of its latest list call. Reading another service or
    // category replaces it, and after that a change to the first list is no longer noticed. A
    // thread that never read has no record and may write freely.
    const auto read = state.listReads.find(std::this_thread::get_id());
    return read != state.listReads.end() && read->second.service == service &&
           read->second.category == category && read->second.entries != current;
}

}  // namespace

extern "C" int TLIBServicecfgInfoGet(const char *name, int category, SzList **ppList) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(category)).ListHandleArg(ppList).ListOutput(ppList);
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            // The service is checked first, so an unknown name is reported before a bad handle;
            // neither failure touches the thread's read record.
            if (service == nullptr || !PushableHandle(state, ppList, call.Function())) {
                return -1;
            }
            // Reading a category nobody scripted yields an empty list and succeeds.
            const std::vector<std::string> &entries = service->lists[category];
            PushAll(state, ppList, entries);
            // Remembers the state this thread saw, against which TLIBServicecfgInfoSet checks its
            // next write. Only the registry's entries are remembered, not what the caller's list
            // held before the push.
            state.listReads[std::this_thread::get_id()] = {name, category, entries};
            return 0;
        });
    });
}

// Replaces a whole category list, but refuses to overwrite a change the calling thread has not
// seen. The read record left by TLIBServicecfgInfoGet makes this possible.
extern "C" int TLIBServicecfgInfoSet(const char *name, int category, SzList *list) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(category)).ListArg(list);
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            if (list == nullptr) {
                return BadParameters(state);
            }
            if (teskdouble::detail::LiveRecord(state, list) == nullptr) {
                teskdouble::detail::AddMisuse(
                    state, "TLIBServicecfgInfoSet of a list handle that is not live");
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrBadList);
                return -1;
            }
            // The new entries are taken from the caller's list before anything in the registry
            // changes, so every failure leaves the stored list as it was.
            std::vector<std::string> wanted = teskdouble::detail::EntriesOf(list);
            std::vector<std::string> &current = service->lists[category];
            // Say this thread read {a} and another has since stored {a, b}. Writing {a, c} now
            // fails with kErrListChanged, as it would lose b, while writing {a, b} passes because
            // nothing would be lost. The failure keeps the old record, so the same write goes on
            // failing while the list stays changed, until the thread reads it again.
            if (ChangedSinceRead(state, name, category, current) && current != wanted) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrListChanged);
                return -1;
            }
            current = wanted;
            // The thread's own write counts as its latest read, so it can write again without
            // reading in between. The move must come after the assignment to current, which still
            // needs the entries.
            state.listReads[std::this_thread::get_id()] = {name, category, std::move(wanted)};
            return 0;
        });
    });
}

extern "C" int TLIBServicecfgInfoFind(const char *name, const char *resource, int category) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(resource)).Arg(Text(category));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            if (resource == nullptr) {
                return BadParameters(state);
            }
            // An unused category answers 0, the same as a list without the resource; -1 is left
            // for an unknown service or a null argument. The comparison is of the whole entry, so
            // "ab" is not found by "a".
            const auto found = service->lists.find(category);
            if (found == service->lists.end()) {
                return 0;
            }
            const auto &entries = found->second;
            return std::find(entries.begin(), entries.end(), resource) != entries.end() ? 1 : 0;
        });
    });
}

extern "C" int TLIBServicecfgRunKeyGet(const char *name, int *runkey) {
    return IntFieldGet(__func__, name, runkey, &ServiceState::runKey);
}

extern "C" int TLIBServicecfgRunKeySet(const char *name, int runkey) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(runkey));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            // Any number is accepted and comes back unchanged from TLIBServicecfgRunKeyGet.
            service->runKey = runkey;
            return 0;
        });
    });
}

extern "C" int TLIBServicecfgActionHookGet(const char *name, int action, char *buf, int size) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name))
            .Arg(Text(action))
            .Arg(teskdouble::detail::BufferText(buf, size))
            .Arg(Text(size));
        call.TextOutput(buf, size);
        call.Begin();
        return call.Run([&] {
            const ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            if (buf == nullptr || size <= 0) {
                return BadParameters(state);
            }
            // No hook for the action gives 0 and leaves the buffer unwritten. A hook set to empty
            // text also returns 0, being the length, but then the buffer holds an empty string.
            const auto found = service->hooks.find(action);
            if (found == service->hooks.end()) {
                return 0;
            }
            // A hook is never cut. The NUL needs room too: "hello" takes a size of 6, and 5 fails
            // with kErrTooLong before the buffer is written.
            if (found->second.size() + 1 > static_cast<size_t>(size)) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrTooLong);
                return -1;
            }
            CopyCut(found->second, buf, size);
            // The length without the NUL, 5 for "hello".
            return static_cast<int>(found->second.size());
        });
    });
}

extern "C" int ServiceRunHookByAction(const char *hook, int action) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(hook)).Arg(Text(action));
        call.Begin();
        return call.Run([&] {
            if (hook == nullptr) {
                return BadParameters(state);
            }
            // The result is chosen by the hook's text alone, whatever the action, and a hook
            // without a scripted result gives 0. Nothing is executed.
            const auto found = state.hookResults.find(hook);
            return found == state.hookResults.end() ? 0 : found->second;
        });
    });
}

namespace {

// A take the calling thread already holds, or a give-back by a thread that
// does not hold the lock, changes nothing and fails; only the give-back that
// follows a failed take is not counted as the caller's misuse.
int TakeRestartLock(State &state, teskdouble::detail::RestartLockState &lock,
                    const std::string &name) {
    // The take never waits: a held lock fails at once, whoever holds it. Only a second take by the
    // owner is misuse, since meeting another thread's lock is a normal event.
    if (lock.held) {
        if (lock.owner == std::this_thread::get_id()) {
            teskdouble::detail::AddMisuse(state, "restart lock taken twice: " + name);
        }
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchLock);
        return -1;
    }
    // Overwrites the whole record, which also clears the takeFailed mark set by
    // ServiceRestartLockCtl just before.
    lock = {true, std::this_thread::get_id(), false};
    return 0;
}

int GiveBackRestartLock(State &state, teskdouble::detail::RestartLockState &lock,
                        const std::string &name) {
    // Only the owner can free the lock. The excuse is used up by the first give-back: after a
    // failed take, one give-back fails without a misuse, and a second one is counted. The call
    // fails with kErrNoSuchLock either way.
    if (!lock.held || lock.owner != std::this_thread::get_id()) {
        if (!lock.held && lock.takeFailed) {
            lock.takeFailed = false;
        } else {
            teskdouble::detail::AddMisuse(state, "restart lock not held given back: " + name);
        }
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchLock);
        return -1;
    }
    lock = {};
    return 0;
}

}  // namespace

// An op of 1 takes the lock and -1 gives it back; other values are bad parameters. Each name has
// its own lock, and the name need not belong to a registered service.
extern "C" int ServiceRestartLockCtl(const char *name, int op) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(op));
        call.Begin();
        // Marked outside the body, so that the mark stands even if Run returns a result without
        // calling the body. The take is thus assumed to fail until TakeRestartLock clears the
        // mark. The null check is needed here as well, because this line runs before the one in
        // the body.
        if (name != nullptr && op == 1 && !state.locks[name].held) {
            state.locks[name].takeFailed = true;  // until the take succeeds
        }
        return call.Run([&] {
            if (name == nullptr || (op != 1 && op != -1)) {
                return BadParameters(state);
            }
            teskdouble::detail::RestartLockState &lock = state.locks[name];
            return op == 1 ? TakeRestartLock(state, lock, name)
                           : GiveBackRestartLock(state, lock, name);
        });
    });
}

namespace {

// Restart and reload differ only in the result they return, which the pointer to member selects.
// The jobs list must be live, but its entries and the flags do not influence the result, and no
// service changes its status.
int InitJobCall(const char *function, SzList *jobs, int flags, int State::*result) {
    return CCall(function, -1, [&](State &state, Invocation &call) {
        call.ListArg(jobs).Arg(Text(flags));
        call.Begin();
        return call.Run([&] {
            if (jobs == nullptr) {
                return BadParameters(state);
            }
            if (teskdouble::detail::LiveRecord(state, jobs) == nullptr) {
                teskdouble::detail::AddMisuse(
                    state, std::string(function) + " of a list handle that is not live");
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrBadList);
                return -1;
            }
            return state.*result;
        });
    });
}

}  // namespace

extern "C" int ServicecfgInitJobRestart(SzList *jobs, int flags) {
    return InitJobCall(__func__, jobs, flags, &State::initJobRestartResult);
}

extern "C" int ServicecfgInitJobReload(SzList *jobs, int flags) {
    return InitJobCall(__func__, jobs, flags, &State::initJobReloadResult);
}

extern "C" int ServiceSetOverride(const char *name, int flags) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(name)).Arg(Text(flags));
        call.Begin();
        return call.Run([&] {
            ServiceState *service = FindService(state, name);
            if (service == nullptr) {
                return -1;
            }
            // Counts the calls that reached a known service; the flags are not kept with it.
            ++service->overrideCount;
            return 0;
        });
    });
}
