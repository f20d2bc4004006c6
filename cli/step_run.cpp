#include "step_run.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "step_layer.h"
#include "step_words.h"

namespace teskcli {

int RefuseDryRun(const std::string &command, const std::vector<std::string> &passing) {
    std::cerr << "teskservice: " << command
              << " --dry-run refused: this build of the tool does not see the library's calls to";
    for (const std::string &symbol : passing) {
        std::cerr << ' ' << symbol;
    }
    std::cerr << ", so a plan could not keep them from the platform. Nothing was run. Use a "
                 "build that exports its step layer (exported_symbols.list).\n";
    return 1;
}

// LOG_EMERG is the one level the library never logs at; a mask of 0 would
// leave the mask unchanged.
LibraryLogHeld::LibraryLogHeld() : mask_(setlogmask(LOG_MASK(LOG_EMERG))) {}
LibraryLogHeld::~LibraryLogHeld() { setlogmask(mask_); }

bool ProgressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) == 1; }

ProgressLines::ProgressLines(std::size_t total) {
    auto done = std::make_shared<std::size_t>(0);
    SetStepObserver([done, total](const Step &step) {
        ++*done;
        std::cerr << '[' << *done << '/' << std::max(*done, total) << "] " << StepWords(step)
                  << std::endl;
    });
}

ProgressLines::~ProgressLines() { SetStepObserver(nullptr); }

}  // namespace teskcli
