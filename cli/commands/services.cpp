// Attribute questions, listing by type, restart and reload, start order.
#include <unistd.h>

#include <algorithm>
#include <map>

#include "commands/command_table.h"
#include "commands/questions.h"
#include "output/platform_words.h"
#include "output/value_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "platform/service_record.h"
#include "teskcore.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// A service whose state the platform cannot read gets the platform's
// defaults for every flag, which must not pass for its answer.
std::optional<Problem> Unanswerable(const std::string &command, const std::string &service) {
    if (ReadStatus(service)) {
        return std::nullopt;
    }
    ClearPlatformError();
    return Problem{ProblemKind::Unreadable,
                   command + ": the platform cannot read the state of " + service +
                       ", so its answer would be the platform's default, not what the service's "
                       "file says. Run 'teskservice check' for the findings and mend the file."};
}

Outcome FlagOutcome(const std::string &service, const FlagAnswer &answer) {
    Outcome outcome;
    outcome.fields.Set("service", service).Set("flag", answer.key).Set("set", answer.set);
    outcome.lines.emplace_back(answer.set ? "yes" : "no");
    outcome.answer = answer.set;
    return outcome;
}

Outcome AnswerOf(const Question &question, const std::string &service) {
    Outcome outcome;
    if ((outcome.problem = Unanswerable(question.command, service))) {
        return outcome;
    }
    return FlagOutcome(service, Ask(question, service));
}

Outcome Flags(const Invocation &given) {
    const std::string &service = given.One("SERVICE");
    Outcome outcome;
    if ((outcome.problem = Unanswerable("flags", service))) {
        return outcome;
    }
    Json flags = Json::Object();
    for (const Question &question : kQuestions) {
        const FlagAnswer answer = Ask(question, service);
        flags.Set(answer.key, answer.set);
        outcome.lines.push_back(std::string(answer.key) + (answer.set ? " yes" : " no"));
    }
    outcome.fields.Set("service", service).Set("flags", flags);
    return outcome;
}

void AppendQuestions(std::vector<Command> &table) {
    for (const Question &question : kQuestions) {
        table.push_back({.path = question.command,
                         .group = kGroupAttributes,
                         .help = question.help,
                         .arguments = {ServiceArgument()},
                         .calls = {question.function},
                         .run =
                             [&question](const Invocation &given) {
                                 return AnswerOf(question, given.One("SERVICE"));
                             },
                         .success = SuccessRule::Answer});
    }
    table.push_back({.path = "flags",
                     .group = kGroupAttributes,
                     .help = "Show all eleven attribute flags of a service",
                     .arguments = {ServiceArgument()},
                     .run = Flags,
                     .success = SuccessRule::Answer});
}

// The words of each status met, looked up once: a registry holds few.
class StatusWords {
public:
    const std::string &Of(const std::optional<int> &status) {
        auto found = words_.find(status);
        if (found == words_.end()) {
            found = words_.emplace(status, MeaningText(status, StatusMeaning)).first;
        }
        return found->second;
    }

private:
    std::map<std::optional<int>, std::string> words_;
};

// The positions of the services list shows: all, or those in the --state.
std::vector<std::size_t> Shown(const Invocation &given,
                               const std::vector<ServiceListing> &listings) {
    std::vector<std::size_t> shown;
    shown.reserve(listings.size());
    for (std::size_t i = 0; i < listings.size(); ++i) {
        const std::optional<int> &status = listings[i].status;
        if (!given.Given("--state") || (status && StatusMeaning(*status) == given.One("--state"))) {
            shown.push_back(i);
        }
    }
    return shown;
}

Outcome ListTable(const Invocation &given) {
    const std::vector<std::string> &names = given.Services().Names();
    std::vector<ServiceListing> listings = ReadListings(names);
    const std::vector<std::size_t> shown = Shown(given, listings);
    StatusWords words;
    Outcome outcome;
    Json table = Json(Json::Array{});
    Json services = Json(Json::Array{});
    // Padded columns under a header on a terminal; the same columns split by
    // a tab, without padding or header, for a script.
    const bool onTerminal = given.Flag("--table") || isatty(STDOUT_FILENO) != 0;
    std::size_t width = onTerminal ? 7 : 0;
    std::size_t statusWidth = onTerminal ? 6 : 0;
    for (const std::size_t i : shown) {
        width = onTerminal ? std::max(width, names[i].size()) : 0;
        statusWidth = onTerminal ? std::max(statusWidth, words.Of(listings[i].status).size()) : 0;
    }
    const std::string gap = onTerminal ? "  " : "\t";
    auto padded = [](std::string text, std::size_t to) {
        text.resize(std::max(text.size(), to), ' ');
        return text;
    };
    const bool namesOnly = given.Flag("--names");
    if (onTerminal && !namesOnly) {
        outcome.lines.push_back(padded("SERVICE", width) + gap + padded("STATUS", statusWidth) +
                                gap + "PAUSE REASONS");
    }
    outcome.lines.reserve(outcome.lines.size() + shown.size());
    for (const std::size_t i : shown) {
        const std::string &name = names[i];
        ServiceListing &listing = listings[i];
        std::string line = namesOnly ? name : padded(name, width);
        if (!namesOnly) {
            line += gap;
            line += padded(words.Of(listing.status), statusWidth);
            line += gap;
            line += Joined(listing.pauseReasons);
        }
        outcome.lines.push_back(std::move(line));
        services.Push(name);
        Json row = Json::Object();
        row.Set("name", name)
            .Set("status", Meaning(listing.status, StatusMeaning))
            .Set("pause_reasons", Json(listing.pauseReasons));
        table.Push(std::move(row));
        listing = {};
    }
    outcome.fields.Set("services", std::move(services)).Set("table", std::move(table));
    return outcome;
}

Outcome ServicesOutcome(int code, std::vector<std::string> names) {
    Outcome outcome;
    outcome.code = code;
    outcome.fields.Set("services", Json(names));
    outcome.lines = std::move(names);
    return outcome;
}

Outcome ListByType(const Invocation &given) {
    if (!given.Given("TYPES")) {
        return ListTable(given);
    }
    ListOwner list;
    if (!list.Allocate()) {
        return NoListOutcome();
    }
    const int code = TESKServiceListByType(given.Types("TYPES"), list.handle());
    Outcome outcome = ServicesOutcome(code, ListNames(list.get()));
    if (code < 0) {
        outcome.problem = Problem{ProblemKind::Library,
                                  "list failed: the library could not list the services of the "
                                  "types; its log lines above say why."};
    }
    return outcome;
}

// Restart and reload reach TESKServiceTypeAction through their own function.
Command TypeAction(const char *name, const char *help, const char *function,
                   int (*action)(unsigned int) noexcept) {
    return {.path = name,
            .group = kGroupTypes,
            .help = help,
            .arguments = {TypesArgument()},
            .calls = {function, "TESKServiceTypeAction"},
            .changes = true,
            .walksRegistry = true,
            .run = [action](const Invocation &given) {
                Outcome outcome;
                outcome.code = action(given.Types("TYPES"));
                return outcome;
            }};
}

Outcome Sort(const Invocation &given) {
    const std::vector<std::string> &named = given.All("SERVICE");
    ListOwner list(NewList(named.empty() ? given.Services().Names() : named));
    if (list.get() == nullptr) {
        return NoListOutcome();
    }
    const int code = TESKServiceSortStartList(list.handle());
    return ServicesOutcome(code, ListNames(list.get()));
}

}  // namespace

void AppendServiceCommands(std::vector<Command> &table) {
    AppendQuestions(table);
    table.push_back(
        {.path = "list",
         .group = kGroupTypes,
         .help = "List the supported services of the types; without types, every service with "
                 "its status and pause reasons",
         .arguments = {TypesArgument(false),
                       {.name = "--names",
                        .help = "Without types: names only, for scripts",
                        .kind = ArgumentKind::Flag},
                       {.name = "--table",
                        .help = "Without types: the padded table with its header also when "
                                "standard output is no terminal (otherwise the columns are split "
                                "by a tab)",
                        .kind = ArgumentKind::Flag},
                       {.name = "--state",
                        .help = "Without types: only the services whose status is STATE "
                                "(running, stopped, paused, ...)",
                        .kind = ArgumentKind::State,
                        .valueName = "STATE"}},
         .calls = {"TESKServiceListByType"},
         .walksRegistry = true,
         .run = ListByType,
         .success = SuccessRule::Own});
    table.push_back(TypeAction("restart", "Restart every service of the types (hook or init jobs)",
                               "TESKServiceTypeRestart", TESKServiceTypeRestart));
    table.push_back(TypeAction("reload", "Reload every service of the types (hook or init jobs)",
                               "TESKServiceTypeReload", TESKServiceTypeReload));
    table.push_back({.path = "sort",
                     .group = kGroupTypes,
                     .help = "Print services in start order (dependencies first); without "
                             "names, the whole registry",
                     .arguments = {{.name = "SERVICE",
                                    .help = "Service names to sort",
                                    .kind = ArgumentKind::Service,
                                    .many = true}},
                     .calls = {"TESKServiceSortStartList"},
                     .run = Sort});
}

}  // namespace teskcli
