/*
 * Sets up syslog and the platform's root for the run.
 */
#include "run/set_up.h"

#include <syslog.h>

#include <cstdlib>
#include <filesystem>

#include "output/log_copy.h"

namespace teskcli {

void SetUpLogging(const GlobalOptions &globals) {
    openlog("teskservice", 0, LOG_USER);
    // When both are given, quiet wins over verbose.
    SetLogCopyLevel(globals.quiet     ? kLogCopyNone
                    : globals.verbose ? kLogCopyVerbose
                                      : kLogCopyDefault);
}

void SetUpRoot(const std::string &root) {
    // An empty root leaves an inherited TESK_ROOT alone; a given one replaces it, made absolute
    // from the current folder.
    if (!root.empty()) {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        setenv("TESK_ROOT", std::filesystem::absolute(root).c_str(), 1);
    }
}

}  // namespace teskcli
