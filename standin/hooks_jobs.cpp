// Hook programs and init jobs, run directly (no shell).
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

}  // namespace

extern "C" {

int ServiceRunHookByAction(const char *hook, int action) {
    if (hook == nullptr || hook[0] == '\0' || ActionWord(action) == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return RunHookProgram(hook, action) ? 0 : -1; });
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
