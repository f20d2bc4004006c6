#include "steps/step_words.h"

#include <cstddef>
#include <span>

#include "output/platform_words.h"
#include "teskcore.h"
#include "teskservice.h"

namespace teskcli {

namespace {

struct Word {
    int value;
    const char *text;
};

constexpr Word kListWords[] = {
    {TLIB_SERVICECFG_VOLUME, "volume list"},
    {TLIB_SERVICECFG_SHARE, "share list"},
    {TLIB_SERVICECFG_UPSTART_JOB, "init job list"},
    {TLIB_SERVICECFG_PAUSE_REASON, "pause reason list"},
    {TLIB_SERVICECFG_DEPEND, "dependency list"},
};

constexpr Word kActionWords[] = {
    {SERVICE_ACTION_RESTART, "restart"},
    {SERVICE_ACTION_RELOAD, "reload"},
};

std::string WordOf(std::span<const Word> words, const std::string &value,
                   const std::string &otherwise) {
    for (const Word &word : words) {
        if (std::to_string(word.value) == value) {
            return word.text;
        }
    }
    return otherwise + " " + value;
}

std::string Entries(const Step &step) {
    if (step.list.empty()) {
        return "(empty)";
    }
    std::string joined;
    for (const std::string &entry : step.list) {
        joined += (joined.empty() ? "" : ", ") + entry;
    }
    return joined;
}

// The program and its arguments up to the first null one.
std::string CommandLine(const Step &step) {
    std::string line;
    for (const std::string &argument : step.arguments) {
        if (argument == kNullArgument) {
            break;
        }
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

std::string RestartLockWords(const std::string &name, const std::string &op) {
    if (op == "1") {
        return "take the restart lock of " + name;
    }
    if (op == "-1") {
        return "give back the restart lock of " + name;
    }
    return "set the restart lock of " + name + " to " + op;
}

std::string OverrideWords(const std::string &name, const std::string &flags) {
    return flags == "0" ? "remove the override of the init jobs of " + name
                        : "add an override to the init jobs of " + name;
}

}  // namespace

std::string BelowRoot(const std::string &path, std::string_view root) {
    if (root.empty() || path.size() <= root.size() + 1 || !path.starts_with(root) ||
        path[root.size()] != '/') {
        return path;
    }
    return path.substr(root.size() + 1);
}

std::string UnchangedWords(const Step &step) {
    auto argument = [&step](std::size_t index) {
        return index < step.arguments.size() ? step.arguments[index] : std::string(kNullArgument);
    };
    switch (step.call) {
    case StepCall::kPause:
        return argument(0) + " was already paused or stopped";
    case StepCall::kResume:
        return argument(0) + " was not paused";
    case StepCall::kStop:
        return argument(0) + " was already stopped";
    case StepCall::kPauseByReason:
        return argument(0) + " was already paused for " + argument(1);
    case StepCall::kResumeByReason:
        return argument(0) + " was not paused for " + argument(1);
    case StepCall::kListWrite:
        return "the " + WordOf(kListWords, argument(1), "list") + " of " + argument(0) +
               " already held: " + Entries(step);
    case StepCall::kRunKeySet:
        return "the run key of " + argument(0) + " was already " + argument(1);
    case StepCall::kKeySet:
        return argument(1) + " was already " + argument(2) + " in " + argument(0);
    case StepCall::kKeyRemove:
        return argument(0) + " held no " + argument(1);
    default:
        return StepWords(step) + " changed nothing";
    }
}

std::string StepWords(const Step &step, std::string_view root) {
    auto argument = [&step](std::size_t index) {
        return index < step.arguments.size() ? step.arguments[index] : std::string(kNullArgument);
    };
    switch (step.call) {
    case StepCall::kPause:
        return "pause " + argument(0);
    case StepCall::kResume:
        return "resume " + argument(0);
    case StepCall::kStop:
        return "stop " + argument(0);
    case StepCall::kPauseByReason:
        return "pause " + argument(0) + " for reason " + argument(1);
    case StepCall::kResumeByReason:
        return "resume " + argument(0) + " for reason " + argument(1);
    case StepCall::kListWrite:
        return "write the " + WordOf(kListWords, argument(1), "list") + " of " + argument(0) +
               ": " + Entries(step);
    case StepCall::kRunKeySet:
        return "set the run key of " + argument(0) + " to " + argument(1);
    case StepCall::kOverride:
        return OverrideWords(argument(0), argument(1));
    case StepCall::kRunHook:
        return "run hook " + BelowRoot(SplitHook(argument(0)).program, root) + ": " +
               WordOf(kActionWords, argument(1), "action");
    case StepCall::kRestartLock:
        return RestartLockWords(argument(0), argument(1));
    case StepCall::kInitJobRestart:
        return "restart the init jobs " + Entries(step);
    case StepCall::kInitJobReload:
        return "reload the init jobs " + Entries(step);
    case StepCall::kExec:
        return "run " + CommandLine(step);
    case StepCall::kKeySet:
        return "write " + argument(1) + " = " + argument(2) + " into " + argument(0);
    case StepCall::kKeyRemove:
        return "remove " + argument(1) + " from " + argument(0);
    }
    return RuleOf(step.call).symbol;
}

}  // namespace teskcli
