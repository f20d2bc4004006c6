#include "steps/fixed_paths.h"

#include <sys/stat.h>

#include <algorithm>

#include "steps/step_words.h"

namespace teskcli {

namespace {

// The folders of the machine that the library's programs and maps live in;
// scripts/sandbox puts the root's copies of the same ones in their place.
constexpr const char *kFixedFolders[] = {"/usr/tesk/bin", "/usr/tesk/etc", "/usr/local/etc/rc.d"};

constexpr const char *kCopies = "/fixed-paths";

// An outcome names this many steps outside the root; the JSON all.
constexpr std::size_t kOutsideRootNamed = 10;

// The root's copy is in effect when the machine's path shows that very
// folder (the same device and inode), as a bind mount makes it.
bool CopyInEffect(const std::string &folder, const struct stat &copy) {
    struct stat shown {};
    return stat(folder.c_str(), &shown) == 0 && shown.st_dev == copy.st_dev &&
           shown.st_ino == copy.st_ino;
}

}  // namespace

bool OutsideRoot(const Step &step, std::string_view root) {
    const int index = RuleOf(step.call).pathArgument;
    if (root.empty() || index == kNoPath ||
        static_cast<std::size_t>(index) >= step.arguments.size()) {
        return false;
    }
    const std::string &path = step.arguments[static_cast<std::size_t>(index)];
    return path.starts_with('/') && BelowRoot(path, root) == path;
}

std::vector<std::string> OutsideRootLines(const ChangeReport &report) {
    std::vector<std::string> lines;
    std::size_t named = 0;
    for (const Step &step : report.steps) {
        if (!OutsideRoot(step, report.root)) {
            continue;
        }
        if (named++ == 0) {
            lines.emplace_back("Outside the root, on the machine's fixed paths:");
        }
        if (named <= kOutsideRootNamed) {
            lines.push_back("  " + StepWords(step, report.root));
        }
    }
    if (named > kOutsideRootNamed) {
        lines.push_back("  and " + std::to_string(named - kOutsideRootNamed) +
                        " more steps outside the root (--json lists every step)");
    }
    return lines;
}

std::optional<std::string> FixedPathsNotInEffect(const ChangeReport &report) {
    const bool outside =
        std::any_of(report.steps.begin(), report.steps.end(),
                    [&report](const Step &step) { return OutsideRoot(step, report.root); });
    if (!outside) {
        return std::nullopt;
    }
    std::string folders;
    for (const char *folder : kFixedFolders) {
        struct stat copy {};
        const std::string copyPath = report.root + kCopies + folder;
        if (stat(copyPath.c_str(), &copy) == 0 && S_ISDIR(copy.st_mode) &&
            !CopyInEffect(folder, copy)) {
            folders += (folders.empty() ? "" : ", ") + std::string(folder);
        }
    }
    if (folders.empty()) {
        return std::nullopt;
    }
    return "the root holds copies of " + folders + " in " + report.root + kCopies +
           ", but they are not in effect here: the steps marked outside the root " +
           (report.planned ? "would act" : "acted") +
           " on the machine's own folders. To use the root's copies, run the command under "
           "scripts/sandbox: scripts/sandbox " +
           report.root + " -- teskservice " + report.command + " ...";
}

}  // namespace teskcli
