// Hook programs and init jobs, run directly (no shell).
#include <syslog.h>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// Runs <root>/initjobs/<job> with the word for every job of the list; a job
// that fails does not stop the others.
int RunInitJobs(const SzList *jobs, const char *word, const char *journalAction) {
    if (jobs->count == 0) {
        return 0;
    }
    const std::optional<std::chrono::milliseconds> limit = HookTimeLimit();
    if (!limit) {
        return -1;
    }
    int result = 0;
    for (int i = 0; i < jobs->count; ++i) {
        const char *job = jobs->items[i];
        if (!CheckName(job)) {
            result = -1;
            continue;
        }
        const std::string program = RootPath("initjobs/") + job;
        struct stat status {};
        if (stat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            result = STANDIN_FAIL(kErrNotFound);
            continue;
        }
        const ProgramEnd end = RunToSuccess(program, {word}, *limit, LocksHeldByThisThread());
        Journal(JournalActionOf(end, journalAction), job);
        if (end != ProgramEnd::kSucceeded) {
            result = -1;
        }
    }
    return result;
}

// A restart or reload acts on a running service only: its caller read the
// status and skipped a paused or stopped one, but a pause or stop may have
// come in between.
bool ActsOnRunningServiceOnly(int action) {
    return action == kActionRestart || action == kActionReload;
}

bool IsPausedOrStopped(int status) { return status == kStatusPaused || status == kStatusStopped; }

bool RefuseHookOfIdleService(const std::string &service, int action, int status) {
    syslog(LOG_ERR,
           "%s:%d Did not run the %s hook of service [%s]: the service is %s now, so it was "
           "paused or stopped after its status was read. Resume or start it first if it should "
           "%s.",
           __FILE_NAME__, __LINE__, ActionWord(action), Printable(service).c_str(),
           status == kStatusPaused ? "paused" : "stopped", ActionWord(action));
    STANDIN_ERROR(kErrServiceNotRunning);
    Journal("hook-skipped", service, ActionWord(action));
    return false;
}

// Runs a hook as TLIBServicecfgActionHookGet wrote it. The service's status is
// read again under its restart lock (taken here for the run when the calling
// thread does not hold it), so that no pause or stop of the service overlaps
// the run or slips in before it unnoticed.
bool RunHookOfService(const std::string &service, std::string_view program, int action) {
    const std::optional<ControlLock> lock = ControlLock::Take(service.c_str());
    if (!lock) {
        return false;
    }
    const ServicePtr file = LoadService(service.c_str());
    if (file == nullptr) {
        return false;
    }
    if (ActsOnRunningServiceOnly(action) && IsPausedOrStopped(file->status())) {
        return RefuseHookOfIdleService(service, action, file->status());
    }
    return RunHookProgram(program, action);
}

bool RunHook(std::string_view hook, int action) {
    const HookParts parts = SplitHookText(hook);
    if (parts.service.empty()) {
        return RunHookProgram(parts.program, action);  // a program the caller named itself
    }
    return RunHookOfService(std::string(parts.service), parts.program, action);
}

}  // namespace

extern "C" {

int ServiceRunHookByAction(const char *hook, int action) {
    if (hook == nullptr || hook[0] == '\0' || ActionWord(action) == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return RunHook(hook, action) ? 0 : -1; });
}

int ServicecfgInitJobRestart(SzList *jobs, int /*flags*/) {
    if (jobs == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return RunInitJobs(jobs, "restart", "initjob-restart"); });
}

int ServicecfgInitJobReload(SzList *jobs, int /*flags*/) {
    if (jobs == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return RunInitJobs(jobs, "reload", "initjob-reload"); });
}

}  // extern "C"
