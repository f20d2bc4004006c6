/*
 * Turns a step into a phrase for people. The rows of changing_calls.def are expanded three times
 * inside one class: into two member functions per call, which return the row's own expressions,
 * and into the two switches that choose between them by the step's call. Those expressions can use
 * the class's private helpers, which read the step's arguments and list. The public functions
 * build such an object for the length of a single call.
 */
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

// Compares decimal text, since a step keeps its arguments as strings. A value outside the table
// stays visible: with "list" as `otherwise`, an unlisted 99 reads "list 99".
std::string WordOf(std::span<const Word> words, const std::string &value,
                   const std::string &otherwise) {
    for (const Word &word : words) {
        if (std::to_string(word.value) == value) {
            return word.text;
        }
    }
    return otherwise + " " + value;
}

// The words of one step, as its row in changing_calls.def gives them.
class StepPhrasing {
public:
    // Only a reference and a view are kept, so the step and the root's text must outlive the
    // object.
    StepPhrasing(const Step &step, std::string_view root) : step_(step), root_(root) {}

    std::string Words() const {
        switch (step_.call) {
#define TESK_CHANGING_CALL(name, ...) \
    case StepCall::name:              \
        return name##Words();
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL
        }
        // Reached only by a call value that has no row, since each row returns from its own case.
        return RuleOf(step_.call).symbol;
    }

    std::string Unchanged() const {
        switch (step_.call) {
#define TESK_CHANGING_CALL(name, ...) \
    case StepCall::name:              \
        return name##Unchanged();
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL
        }
        return NothingChanged();
    }

private:
    // Each row's WORDS and UNCHANGED as a member function of their own.
#define TESK_CHANGING_CALL(name, symbol, parameters, forwarded, recorded, kind, failure, change, \
                           namesService, path, words, unchanged)                                 \
    std::string name##Words() const { return words; }                                            \
    std::string name##Unchanged() const { return unchanged; }
#include "steps/changing_calls.def"
#undef TESK_CHANGING_CALL

    // An index past the end reads as the null argument, so a row may name an argument that a step
    // lacks.
    std::string Arg(std::size_t index) const {
        return index < step_.arguments.size() ? step_.arguments[index] : std::string(kNullArgument);
    }

    std::string Entries() const {
        if (step_.list.empty()) {
            return "(empty)";
        }
        std::string joined;
        for (const std::string &entry : step_.list) {
            joined += (joined.empty() ? "" : ", ") + entry;
        }
        return joined;
    }

    // The program and its arguments up to the first null one.
    std::string CommandLine() const {
        std::string line;
        for (const std::string &argument : step_.arguments) {
            if (argument == kNullArgument) {
                break;
            }
            line += (line.empty() ? "" : " ") + argument;
        }
        return line;
    }

    // A hook below the root is named as the service's configuration names it.
    std::string HookProgram(const std::string &hook) const {
        return BelowRoot(SplitHook(hook).program, root_);
    }

    static std::string ListWord(const std::string &category) {
        return WordOf(kListWords, category, "list");
    }

    static std::string ActionWord(const std::string &action) {
        return WordOf(kActionWords, action, "action");
    }

    // `op` is compared as text, and a value other than 1 or -1 is shown as it stands.
    static std::string RestartLockWords(const std::string &name, const std::string &op) {
        if (op == "1") {
            return "take the restart lock of " + name;
        }
        if (op == "-1") {
            return "give back the restart lock of " + name;
        }
        return "set the restart lock of " + name + " to " + op;
    }

    static std::string OverrideWords(const std::string &name, const std::string &flags) {
        return flags == "0" ? "remove the override of the init jobs of " + name
                            : "add an override to the init jobs of " + name;
    }

    std::string NothingChanged() const { return Words() + " changed nothing"; }

    const Step &step_;
    std::string_view root_;
};

}  // namespace

std::string BelowRoot(const std::string &path, std::string_view root) {
    // The length test comes first: it guarantees that a character follows the root and that
    // something is left after the slash. With root "/r", "/r/hooks/a.sh" becomes "hooks/a.sh",
    // while "/r2/a" and "/r/" stay as they are.
    if (root.empty() || path.size() <= root.size() + 1 || !path.starts_with(root) ||
        path[root.size()] != '/') {
        return path;
    }
    return path.substr(root.size() + 1);
}

// The root is empty here, so a hook's program keeps its full path.
std::string UnchangedWords(const Step &step) { return StepPhrasing(step, {}).Unchanged(); }

std::string StepWords(const Step &step, std::string_view root) {
    return StepPhrasing(step, root).Words();
}

}  // namespace teskcli
