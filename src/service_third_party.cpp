#include <glob.h>

#include <cstdio>
#include <cstring>

#include "service_internal.h"

namespace {

constexpr const char *kPackageTool = "/usr/tesk/bin/teskpkg";
constexpr const char *kBulkSwitch = "onoffall";
constexpr const char *kScriptDirectory = "/usr/local/etc/rc.d";
constexpr const char *kListSeparator = ",";
constexpr int kPatternSize = 4096;
constexpr int kJoinedListSize = 1024;
// Stands for a missing action name in the closing line, as the C library
// would print a null string.
constexpr const char *kNoAction = "(null)";

const char *DirectionWord(int bStart) noexcept { return bStart != 0 ? "start" : "stop"; }

const char *ClosingWord(int bStart) noexcept { return bStart != 0 ? "started" : "stopped"; }

// Runs every start-up script in glob order, the same order for both
// directions; a script that cannot be run is logged and skipped.
void RunStartupScripts(int bStart) noexcept {
    char pattern[kPatternSize];
    std::memset(pattern, 0, sizeof pattern);
    (void)std::snprintf(pattern, sizeof pattern, "%s/*.sh", kScriptDirectory);

    glob_t scripts;
    std::memset(&scripts, 0, sizeof scripts);
    // A missing or unreadable folder only means there is nothing to run, so
    // the result code is not looked at: the paths delivered are used.
    // The scripts are listed by POSIX glob by contract; its unsafety is only
    // against other threads changing the locale or environment meanwhile.
    (void)glob(pattern, GLOB_ERR, nullptr, &scripts);  // NOLINT(concurrency-mt-unsafe)

    const char *word = DirectionWord(bStart);
    for (size_t i = 0; i < scripts.gl_pathc; ++i) {
        const char *script = scripts.gl_pathv[i];
        if (TLIBCExec(script, word, nullptr, nullptr, nullptr) < 0) {
            TS_LOG(LOG_ERR, "Executing third party script failed: %s %s", script, word);
        }
    }
    if (scripts.gl_pathv != nullptr) {
        globfree(&scripts);
    }
}

// Whether the action or an entry of the joined list begins with '-', which
// the package tool would read as an option of its own ("--purge-all"). An
// entry that holds ",-" is one as well: the tool splits the list at commas.
bool ReadsAsOption(const char *szAction, const char *joined) noexcept {
    return szAction[0] == '-' || joined[0] == '-' || std::strstr(joined, ",-") != nullptr;
}

// The body of TESKServiceThirdPartyAllByType up to its closing line. The
// joined list goes to the package tool as one argument; no action or entry
// that the tool would take for an option reaches it.
int SwitchPackagesByType(int bStart, const char *szAction, SzList *pslList, char *joined,
                         int joinedSize) noexcept {
    TS_REFUSE_UNLESS(szAction != nullptr && pslList != nullptr, -1);
    const char *word = DirectionWord(bStart);
    TS_LOG(LOG_ERR, "teskservice: %s all packages with [%s] action ...", word, szAction);
    if (TLIBCSzListDump2Str(pslList, kListSeparator, joined, joinedSize) <= 0) {
        TS_LOG(LOG_ERR, "TLIBCSzListDump2Str failed");
        return -1;
    }
    if (ReadsAsOption(szAction, joined)) {
        TS_LOG(LOG_ERR,
               "Refused to %s packages with [%s] action: the action name or a package name "
               "begins with '-', which the package tool would take for an option",
               word, szAction);
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    if (TLIBCExec(kPackageTool, kBulkSwitch, word, szAction, joined) == -1) {
        TS_LOG(LOG_ERR, "Failed to %s packages with [%s] action", word, szAction);
    }
    RunStartupScripts(bStart);
    return 0;
}

}  // namespace

extern "C" int TESKServiceThirdPartyAll(int bStart) noexcept {
    const char *word = DirectionWord(bStart);
    TS_LOG(LOG_ERR, "teskservice: %s all packages ...", word);
    if (TLIBCExec(kPackageTool, kBulkSwitch, word, nullptr, nullptr) == -1) {
        TS_LOG(LOG_ERR, "Failed to %s packages", word);
    }
    RunStartupScripts(bStart);
    TS_LOG(LOG_ERR, "teskservice: finish %s all packages", ClosingWord(bStart));
    return 0;
}

extern "C" int TESKServiceThirdPartyAllByType(int bStart, const char *szAction,
                                              SzList *pslList) noexcept {
    char joined[kJoinedListSize];
    std::memset(joined, 0, sizeof joined);
    const int result = SwitchPackagesByType(bStart, szAction, pslList, joined, kJoinedListSize);
    TS_LOG(LOG_ERR, "teskservice: finish %s all packages [%s] action", ClosingWord(bStart),
           szAction != nullptr ? szAction : kNoAction);
    return result;
}
