// The service registry: one file per service under <root>/services, read
// through a cache of parsed files and written atomically under a lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "parsers.h"

namespace tesk::standin {

using ServicePtr = std::shared_ptr<const ServiceFile>;

// The parsed file of a service as it is now on disk; unchanged files come from
// the cache. nullptr with the error recorded for a refused name, a service
// that does not exist, or a file that cannot be read or parsed.
ServicePtr LoadService(const char *name);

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

// The list of a category as one thread last read it, so that a list written
// back by the same thread can be merged with what others changed meanwhile.
// Only the most recent reads are kept.
void RememberListRead(const std::string &servicePath, int category,
                      const std::vector<std::string> &entries);
// The remembered read, taken away so that it serves one write only.
std::optional<std::vector<std::string>> TakeListRead(const std::string &servicePath, int category);

// What a caller who read `base` and now writes `wanted` meant, applied to the
// list as it is now (`current`): the entries it took away from `base` go, the
// entries it added are appended in its order, everything a concurrent writer
// changed stays, and a change both made is made once. When nobody else
// changed the list, exactly `wanted`.
std::vector<std::string> MergeListWrite(const std::vector<std::string> &base,
                                        const std::vector<std::string> &current,
                                        const std::vector<std::string> &wanted);

// Runs the service's own hook for an action, if it has one; false with the
// error recorded when the hook fails. Journals the run.
bool RunOwnHook(const ServiceRecord &record, int action);

// Runs a hook program with the action's word and journals the run.
bool RunHookProgram(std::string_view program, int action);

}  // namespace tesk::standin
