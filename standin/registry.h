// The service registry: one file per service under <root>/services, read
// through a cache of parsed files and written atomically under a lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parsers.h"
#include "service_cache.h"

namespace tesk::standin {

// The record of a service as its file is now on disk; unchanged files come from
// the cache. nullptr with the error recorded for a refused name, a service
// that does not exist, or a file that cannot be read or parsed.
ServicePtr LoadService(const char *name);

// Makes every thread open services/ anew for its next read: a listing sees
// the folder as it is now, and the reads after it must too.
void ForgetHeldServicesFolders();

// True when the service has a file of its own (a regular file, no link);
// the error recorded otherwise (kErrNoService when there is nothing).
bool ServiceExists(std::string_view name);

enum class EditOutcome { kFailed, kUnchanged, kChanged };

// Reads the service's file afresh under its write lock, lets `edit` change the
// document (its record shows the file as read), and replaces the file
// atomically when the edit changed it. The lock is held while `edit` runs, so
// that a hook it runs is not raced by another control call of the service.
// 0 on success, -1 with the error recorded (by `edit` when it failed).
int UpdateService(const char *name, const std::function<EditOutcome(ServiceFile &)> &edit);

// The record the calling thread's last call put in place for the service,
// when the platform can vouch that it is the state that call left: the call
// wrote the service's file once, the write proved the version in place, and
// since then the thread began no other call and started no program (a hook
// may rewrite the file); nullptr otherwise. A writer outside the platform's
// locks after that proof is not seen: the state is the call's, not the file's
// now.
ServicePtr StateLeftByThisThreadsCall(std::string_view name);

// A list read of this thread (TLIBServicecfgInfoGet), kept until its next
// list read or its write of that list: only one per thread.
void RememberListRead(const char *name, int category, std::vector<std::string> entries);

// Compare-and-set of a list write: when this thread's last list read was of
// that list and the list is no longer what it read (`current`, read under the
// service's write lock), records kErrListChanged, logs and journals it, and
// returns true. A write with no read of its own remembered is a plain
// replace.
bool RefuseLostUpdate(const char *name, int category, const char *section,
                      const std::vector<std::string> &current);

// The service's restart lock held for the length of a control action, so
// that a pause, resume or stop waits for a restart of the service in
// progress and never overlaps another control action of it. Nothing is
// taken when the calling thread holds the lock already: it is the one
// restarting the service. Taken before the service's write lock.
class ControlLock {
public:
    // Waits for the lock; nullopt with the error recorded on failure.
    static std::optional<ControlLock> Take(const char *name);
    ControlLock(ControlLock &&other) noexcept;
    ControlLock &operator=(ControlLock &&) = delete;
    ControlLock(const ControlLock &) = delete;
    ControlLock &operator=(const ControlLock &) = delete;
    ~ControlLock();

private:
    explicit ControlLock(std::string path) noexcept : path_(std::move(path)) {}
    std::string path_;  // empty: not taken here
};

// The restart and write locks the calling thread holds, which the program
// it runs next keeps held until it and everything it started are gone.
std::vector<int> LocksHeldByThisThread();

// The same for a change that is recorded before its hook runs (a pause, a
// stop): `edit` changes the document, the file is replaced, then `hook` runs
// with the record as read, still under the lock. When the hook fails the file
// is put back as it was; when that write fails too, the change stays
// recorded. Nothing is run when the edit changed nothing or the first write
// failed. So a crash or a failed write never leaves the service paused or
// stopped but recorded as running.
int UpdateServiceBeforeHook(const char *name, const std::function<EditOutcome(ServiceFile &)> &edit,
                            const std::function<bool(const ServiceRecord &)> &hook);

// Runs the service's own hook for an action, if it has one; false with the
// error recorded when the hook fails. Journals the run.
bool RunOwnHook(const ServiceRecord &record, int action);

// Runs a hook program with the action's word and journals the run.
bool RunHookProgram(std::string_view program, int action);

}  // namespace tesk::standin
