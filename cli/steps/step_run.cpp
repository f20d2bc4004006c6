#include "steps/step_run.h"

#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <unordered_set>

#include "output/log_copy.h"
#include "output/platform_words.h"
#include "platform/platform_list.h"
#include "platform/service_record.h"
#include "run/interruption.h"
#include "steps/step_change.h"
#include "steps/step_layer.h"
#include "steps/step_services.h"
#include "steps/step_words.h"

namespace teskcli {

namespace {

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

// Shows "[12] pause netshare" on standard error, one line at the foot of
// the terminal that each step rewrites (log lines go above it), for as long
// as the object lives. The number counts the steps made; no total is known
// without planning the call first, which would call the library twice. The
// line appears once the run reached more than a handful of services, so
// that a short run leaves no trace of it. The line is cut to the terminal's
// width, since a line that wraps could not be rewritten. Past the first
// hundred steps it is drawn at most ten times a second: no one reads more,
// and each draw is a write to the terminal that costs as much as a step's
// own work.
class ProgressLine {
public:
    explicit ProgressLine(std::string root) {
        auto progress = std::make_shared<Progress>();
        const std::size_t width = TerminalWidth();
        SetStepObserver([progress, width, root = std::move(root)](const Step &step) {
            ++progress->steps;
            if (!progress->Shown(StepServiceView(step)) || !progress->Due()) {
                return;
            }
            const std::string line =
                "[" + std::to_string(progress->steps) + "] " + StepWords(step, root);
            SetStatusLine(line.substr(0, width - 1));
        });
    }
    ~ProgressLine() {
        SetStepObserver(nullptr);
        SetStatusLine("");
    }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

private:
    static constexpr std::size_t kStepsEachDrawn = 100;
    static constexpr std::chrono::milliseconds kDrawnEvery{100};

    struct Progress {
        std::size_t steps = 0;
        std::unordered_set<std::string> services;  // reached, until the line shows
        bool shown = false;
        std::chrono::steady_clock::time_point drawn;

        // Whether the line shows, once `service` (empty: none) is reached.
        bool Shown(std::string_view service) {
            if (!shown && !service.empty()) {
                services.emplace(service);
                shown = services.size() > kHandfulOfServices;
            }
            return shown;
        }

        // Whether the line is drawn for the step just counted.
        bool Due() {
            const auto now = std::chrono::steady_clock::now();
            if (steps > kStepsEachDrawn && now - drawn < kDrawnEvery) {
                return false;
            }
            drawn = now;
            return true;
        }
    };

    static std::size_t TerminalWidth() {
        constexpr std::size_t kUsualWidth = 80;
        winsize size{};
        return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col
                                                                               : kUsualWidth;
    }
};

// The steps the call would take, found by a plan kept out of the log; the
// steps recorded before are kept.
std::vector<Step> PlanOf(const std::function<void()> &call) {
    const PlatformErrorKept kept;
    std::vector<Step> taken = TakeSteps();
    {
        const LibraryLogHeld held;
        SetLayerMode(LayerMode::kPlan);
        call();
        SetLayerMode(LayerMode::kForward);
    }
    std::vector<Step> planned = TakeSteps();
    for (Step &step : taken) {
        RecordStep(std::move(step));
    }
    return planned;
}

bool Holds(const std::vector<std::string> &list, const std::string &entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

// Each service's status as the run left it: the status read after its last
// step that acts on what the platform holds for it, else read now. The
// layer reads every such step's target after it anyway, so a run over many
// services reads none of them again here.
class StatusAtEnd {
public:
    StatusAtEnd(const std::vector<Step> &steps, const StepServices &services)
        : services_(services), last_(services.Count()) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const StepCallRule &rule = RuleOf(steps[i].call);
            if (rule.change == ChangeRule::kState && rule.namesService) {
                last_[services.Of(i)] = steps[i].statusAfter;
            }
        }
    }

    std::optional<int> Of(std::size_t service) const {
        return last_[service] ? last_[service]
                              : ReadStatus(std::string(services_.Names()[service]));
    }

private:
    const StepServices &services_;
    std::vector<std::optional<int>> last_;  // by the service's position
};

// The services of the steps of `call` that the state after the run shows:
// still paused after a resume, stopped but holding the reason after a pause.
void AddEndState(ChangeReport &report, const StepServices &services) {
    const PlatformErrorKept kept;
    std::vector<bool> resumedOnce(services.Count());
    std::vector<bool> stoppedOnce(services.Count());
    std::vector<std::size_t> resumed;
    std::vector<std::pair<std::size_t, std::string_view>> paused;  // service, reason
    for (std::size_t i = 0; i < report.steps.size(); ++i) {
        const Step &step = report.steps[i];
        const std::size_t service = services.Of(i);
        if (service == StepServices::kNone) {
            continue;
        }
        if ((step.call == StepCall::kResumeByReason || step.call == StepCall::kResume) &&
            !resumedOnce[service]) {
            resumedOnce[service] = true;
            resumed.push_back(service);
        } else if (step.call == StepCall::kPauseByReason && step.arguments.size() == 2) {
            paused.emplace_back(service, step.arguments[1]);
        }
    }
    if (resumed.empty() && paused.empty()) {
        return;
    }
    // The status first: the reasons are read only where it says they matter.
    const StatusAtEnd status(report.steps, services);
    for (const std::size_t service : resumed) {
        if (status.Of(service) == kStatusPaused) {
            const std::string name(services.Names()[service]);
            report.stillPaused.push_back({name, ReadPauseReasons(name)});
        }
    }
    for (const auto &[service, reason] : paused) {
        const std::string name(services.Names()[service]);
        if (!stoppedOnce[service] && status.Of(service) == kStatusStopped &&
            Holds(ReadPauseReasons(name), std::string(reason))) {
            stoppedOnce[service] = true;
            report.stoppedHolding.push_back(name);
        }
    }
}

// Moves the steps an interruption left undone from `steps` to
// `stepsNotReached`, and names their services not reached.
void SetApartStepsNotReached(ChangeReport &report) {
    report.interrupted = Interrupted();
    if (std::none_of(report.steps.begin(), report.steps.end(),
                     [](const Step &step) { return step.notReached; })) {
        return;
    }
    const auto undone = std::stable_partition(report.steps.begin(), report.steps.end(),
                                              [](const Step &step) { return !step.notReached; });
    report.stepsNotReached.assign(std::make_move_iterator(undone),
                                  std::make_move_iterator(report.steps.end()));
    report.steps.erase(undone, report.steps.end());
    const StepServices reached(report.steps);
    for (const std::string &service : ServicesOf(report.stepsNotReached)) {
        if (!reached.Holds(service)) {
            report.notReached.push_back(service);
        }
    }
}

// The probe that records what each step changed, for the object's lifetime.
class ChangesWatched {
public:
    explicit ChangesWatched(bool planning) { SetStepProbe(ChangeProbe(planning)); }
    ~ChangesWatched() { SetStepProbe(nullptr); }
    ChangesWatched(const ChangesWatched &) = delete;
    ChangesWatched &operator=(const ChangesWatched &) = delete;
};

}  // namespace

StepSession::StepSession(std::string command, bool dryRun)
    : command_(std::move(command)),
      dryRun_(dryRun),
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
        const ChangesWatched watched(true);
        SetLayerMode(LayerMode::kPlan);
        call();
        SetLayerMode(LayerMode::kForward);
        return;
    }
    WatchInterruptions();
    // --quiet drops the log copy, not the progress.
    const bool progress = passing_.empty() && isatty(STDERR_FILENO) == 1;
    {
        const ChangesWatched watched(false);
        std::optional<ProgressLine> line;
        if (progress) {
            line.emplace(root_);
        }
        call();
    }
    // A run that stopped at a failure: what a plan made now would still
    // reach, the run did not. Only such a run calls the library twice.
    const bool failed = AnyStepFailed();
    if (failed && passing_.empty() && !Interrupted()) {
        stillToReach_ = ServicesOf(PlanOf(call));
    }
}

ChangeReport StepSession::Report(bool namesStopped) {
    ChangeReport report;
    report.command = command_;
    report.planned = dryRun_;
    report.stepsFollowed = passing_.empty();
    report.steps = TakeSteps();
    report.root = root_;
    SetApartStepsNotReached(report);
    for (Step &step : report.steps) {
        if (step.call == StepCall::kRunHook && StepFailed(step) && step.arguments.size() == 2) {
            step.owner = HookOwner(step.arguments[0], std::stoi(step.arguments[1]));
        }
    }
    if (dryRun_) {
        return report;
    }
    // One index of the steps' services for every set below; the steps stay
    // where they are from here on, as its names are views into them.
    const StepServices services(report.steps);
    if (namesStopped) {
        report.stopped = StoppedServices({services.Names().begin(), services.Names().end()});
    }
    for (const std::string &service : stillToReach_) {
        if (!services.Holds(service)) {
            report.notReached.push_back(service);
        }
    }
    AddEndState(report, services);
    return report;
}

}  // namespace teskcli
