#include "step_run.h"

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "log_copy.h"
#include "platform_list.h"
#include "platform_words.h"
#include "step_layer.h"
#include "step_words.h"

namespace teskcli {

namespace {

struct ChangingFunction {
    const char *name;
    bool leavesStopped;  // its outcome names the services stopped afterwards
};

constexpr ChangingFunction kChangingFunctions[] = {
    {"TESKServiceTypeRestart", false},       {"TESKServiceTypeReload", false},
    {"TESKServiceTypePauseByReason", false}, {"TESKServiceTypeResumeByReason", false},
    {"TESKServicePauseAllByReason", false},  {"TESKServiceResumeAllByReason", false},
    {"TESKServiceThirdPartyAll", false},     {"TESKServiceThirdPartyAllByType", false},
    {"TESKServiceOnOffALL", false},          {"TESKServiceOnOffALLByType", false},
    {"TESKServiceResourcePermit", true},     {"TESKServiceResourceForbid", true},
    {"TESKServiceResourceRemove", true},     {"TESKServiceResourceRename", false},
    {"TESKServiceVolumeRegister", false},    {"TESKServiceVolumeUnregister", false},
};

const ChangingFunction *FindChanging(const std::string &name) {
    const auto *found = std::find_if(std::begin(kChangingFunctions), std::end(kChangingFunctions),
                                     [&name](const ChangingFunction &f) { return name == f.name; });
    return found != std::end(kChangingFunctions) ? found : nullptr;
}

// Holds the library's log lines back (from syslog and from the copy on
// standard error) for its lifetime: a plan must not log what it only
// pretends to do. LOG_EMERG is the one level the library never logs at; a
// mask of 0 would leave the mask as it is.
class LibraryLogHeld {
public:
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool's one thread
    LibraryLogHeld() : mask_(setlogmask(LOG_MASK(LOG_EMERG))) {}
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the tool's one thread
    ~LibraryLogHeld() { setlogmask(mask_); }
    LibraryLogHeld(const LibraryLogHeld &) = delete;
    LibraryLogHeld &operator=(const LibraryLogHeld &) = delete;

private:
    int mask_;
};

// Shows "[12/44] pause netshare" on standard error, a line of its own, as
// each step begins, for as long as the object lives.
class ProgressLines {
public:
    ProgressLines(std::size_t total, std::string root) {
        auto done = std::make_shared<std::size_t>(0);
        SetStepObserver([done, total, root = std::move(root)](const Step &step) {
            ++*done;
            // A count of repeated log lines belongs beside its line, before this one.
            FlushLogCopy();
            std::cerr << '[' << *done << '/' << std::max(*done, total) << "] "
                      << StepWords(step, root) << std::endl;
        });
    }
    ~ProgressLines() { SetStepObserver(nullptr); }
    ProgressLines(const ProgressLines &) = delete;
    ProgressLines &operator=(const ProgressLines &) = delete;
};

// How many steps the call takes, found by a plan made first and kept out of
// the log; 0 when it acts on no more than a handful of services.
std::size_t PlannedSteps(const std::function<void()> &call) {
    {
        const LibraryLogHeld held;
        SetLayerMode(LayerMode::kPlan);
        call();
        SetLayerMode(LayerMode::kForward);
    }
    const std::vector<Step> steps = TakeSteps();
    ClearPlatformError();
    return ServicesOf(steps).size() > kHandfulOfServices ? steps.size() : 0;
}

}  // namespace

bool ChangesSomething(const std::vector<std::string> &functions) {
    return std::any_of(functions.begin(), functions.end(),
                       [](const std::string &name) { return FindChanging(name) != nullptr; });
}

bool NamesStoppedServices(const std::vector<std::string> &functions) {
    return std::any_of(functions.begin(), functions.end(), [](const std::string &name) {
        const ChangingFunction *found = FindChanging(name);
        return found != nullptr && found->leavesStopped;
    });
}

StepSession::StepSession(std::string command, bool dryRun, bool quiet)
    : command_(std::move(command)),
      dryRun_(dryRun),
      quiet_(quiet),
      passing_(CallsPassingTheLayer()),
      root_(RootFolder().value_or("")) {
    TakeSteps();
}

std::optional<std::string> StepSession::Refusal() const {
    if (!dryRun_ || passing_.empty()) {
        return std::nullopt;
    }
    std::string message = command_ +
                          " --dry-run refused: this build of the tool does not see "
                          "the library's calls to";
    for (const std::string &symbol : passing_) {
        message += " " + symbol;
    }
    return message +
           ", so a plan could not keep them from the platform. Nothing was run; use "
           "a build of the tool that exports its step layer (step_layer.list).";
}

void StepSession::Run(const std::function<void()> &call) {
    if (dryRun_) {
        const LibraryLogHeld held;
        SetLayerMode(LayerMode::kPlan);
        call();
        SetLayerMode(LayerMode::kForward);
        return;
    }
    const bool progress = passing_.empty() && !quiet_ && isatty(STDERR_FILENO) == 1;
    const std::size_t total = progress ? PlannedSteps(call) : 0;
    if (total == 0) {
        call();
        return;
    }
    const ProgressLines lines(total, root_);
    call();
}

ChangeReport StepSession::Report(bool namesStopped) {
    ChangeReport report{command_, dryRun_, passing_.empty(), TakeSteps(), {}, root_};
    for (Step &step : report.steps) {
        if (step.call == StepCall::kRunHook && StepFailed(step) && step.arguments.size() == 2) {
            step.owner = HookOwner(step.arguments[0], std::stoi(step.arguments[1]));
        }
    }
    if (namesStopped && !dryRun_) {
        report.stopped = StoppedServices(ServicesOf(report.steps));
    }
    return report;
}

}  // namespace teskcli
