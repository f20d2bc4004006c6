// Preloaded into the tool by its tests: it stands in front of the library's
// walks of the registry, so that a service file changes at the one moment a
// test needs. TESK_TEST_REMOVE_BEFORE_WALK names a file removed just before a
// walk begins (after the tool listed the registry); TESK_TEST_BREAK_AFTER_WALK
// a file made malformed just after a walk ended (after the library read it);
// TESK_TEST_BREAK_DURING_WALK a service file made malformed just after the
// first read of its service that the platform answered from it (its support
// or its list of a category), so that the walk's later reads of it fail.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "teskcore.h"
#include "teskservice.h"

namespace {

// The programs the tool runs (its hooks) start without this library.
__attribute__((constructor)) void LeaveTheProgramsTheToolRuns() { unsetenv("LD_PRELOAD"); }

void RemoveNamedFile() {
    if (const char *path = std::getenv("TESK_TEST_REMOVE_BEFORE_WALK")) {
        unlink(path);
    }
}

void Break(const char *path) {
    if (FILE *file = std::fopen(path, "w")) {
        std::fputs("[service\nstatus = 1\n", file);
        std::fclose(file);
    }
}

void BreakNamedFile() {
    if (const char *path = std::getenv("TESK_TEST_BREAK_AFTER_WALK")) {
        Break(path);
    }
}

// Once, after the platform answered a read of the file's service.
void BreakDuringWalk(const char *service, int result) {
    static bool broken = false;
    const char *path = std::getenv("TESK_TEST_BREAK_DURING_WALK");
    if (broken || path == nullptr || service == nullptr || result <= 0 ||
        std::strcmp(std::strrchr(path, '/') + 1, service) != 0) {
        return;
    }
    broken = true;
    Break(path);
}

template <typename Function>
Function Next(const char *symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

// The library's own definition of `symbol`, called between the two changes.
template <typename Function, typename... Args>
int Walk(const char *symbol, Args... args) {
    static auto *const next = Next<Function>(symbol);
    RemoveNamedFile();
    const int result = next != nullptr ? next(args...) : -1;
    BreakNamedFile();
    return result;
}

}  // namespace

extern "C" {

#define TESK_WALK(symbol, parameters, forwarded)                                \
    __attribute__((visibility("default"))) int symbol parameters TESK_NOTHROW { \
        return Walk<decltype(&::symbol)> forwarded;                             \
    }

TESK_WALK(TESKServiceListByType, (unsigned int type, SzList **ppslOutService),
          ("TESKServiceListByType", type, ppslOutService))
TESK_WALK(TESKServiceTypeRestart, (unsigned int type), ("TESKServiceTypeRestart", type))
TESK_WALK(TESKServiceTypePauseByReason, (unsigned int type, const char *szReason),
          ("TESKServiceTypePauseByReason", type, szReason))
TESK_WALK(TESKServicePauseAllByReason, (const char *szReason, const char *szSetting, int bDirect),
          ("TESKServicePauseAllByReason", szReason, szSetting, bDirect))
TESK_WALK(TESKServiceResumeAllByReason, (const char *szReason),
          ("TESKServiceResumeAllByReason", szReason))

#undef TESK_WALK

__attribute__((visibility("default"))) int TLIBServiceIsSupport(const char *name) {
    static auto *const next = Next<decltype(&::TLIBServiceIsSupport)>("TLIBServiceIsSupport");
    const int result = next != nullptr ? next(name) : -1;
    BreakDuringWalk(name, result);
    return result;
}

__attribute__((visibility("default"))) int TLIBServicecfgInfoGet(const char *name, int category,
                                                                 SzList **ppList) {
    static auto *const next = Next<decltype(&::TLIBServicecfgInfoGet)>("TLIBServicecfgInfoGet");
    const int result = next != nullptr ? next(name, category, ppList) : -1;
    // Zero is a list read whole.
    BreakDuringWalk(name, result + 1);
    return result;
}

}  // extern "C"
