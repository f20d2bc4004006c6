// Attribute questions, listing by type, restart and reload, start order.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

#include "commands/command_table.h"
#include "commands/questions.h"
#include "output/platform_words.h"
#include "output/streamed_output.h"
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
    // A readable status is taken as proof that the flags can be answered too; no problem is
    // returned and the caller goes on to ask.
    if (ReadStatus(service)) {
        return std::nullopt;
    }
    // The sentence below takes the place of the error that the failed read recorded, so that error
    // is dropped.
    ClearPlatformError();
    return Problem{ProblemKind::Unreadable,
                   command + ": the platform cannot read the state of " + service +
                       ", so its answer would be the platform's default, not what the service's "
                       "file says. Run 'teskservice check' for the findings and mend the file."};
}

// Gives one answer in three forms: fields for JSON, a "yes" or "no" line for plain output, and the
// bare truth value in `answer`.
Outcome FlagOutcome(const std::string &service, const FlagAnswer &answer) {
    Outcome outcome;
    outcome.fields.Set("service", service).Set("flag", answer.key).Set("set", answer.set);
    outcome.lines.emplace_back(answer.set ? "yes" : "no");
    outcome.answer = answer.set;
    return outcome;
}

Outcome AnswerOf(const Question &question, const std::string &service) {
    Outcome outcome;
    // The assignment is meant: it stores the result and tests whether it holds a problem. The
    // check has to come before Ask, which cannot tell a default from a real answer.
    if ((outcome.problem = Unanswerable(question.command, service))) {
        return outcome;
    }
    return FlagOutcome(service, Ask(question, service));
}

// Checks once that the service is readable, then asks every question of the table. The command has
// no single yes or no, so `answer` is left unset.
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
        // Prints the registry key and not the command name, for example "ip_sensitive yes", so the
        // plain form uses the same names as the JSON form.
        outcome.lines.push_back(std::string(answer.key) + (answer.set ? " yes" : " no"));
    }
    outcome.fields.Set("service", service).Set("flags", flags);
    return outcome;
}

// Makes one command from each row of kQuestions, then adds `flags`, which covers them all.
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
    // Returns a reference into the map. Adding more statuses later does not move the strings
    // already there, so references handed out earlier stay valid as long as this object lives.
    const std::string &Of(const std::optional<int> &status) {
        auto found = words_.find(status);
        if (found == words_.end()) {
            // MeaningText runs only for a status not seen before; a hundred running services cost
            // one lookup of the words.
            found = words_.emplace(status, MeaningText(status, StatusMeaning)).first;
        }
        return found->second;
    }

private:
    // The key may be empty, so a status that could not be read has an entry of its own, apart from
    // every number.
    std::map<std::optional<int>, std::string> words_;
};

// Whether list shows a service: every one, or those whose status is the
// --state.
class StateFilter {
public:
    // Keeps a pointer to the text inside the Invocation, which must therefore outlive the filter.
    // Null means that no --state was given.
    explicit StateFilter(const Invocation &given)
        : state_(given.Given("--state") ? &given.One("--state") : nullptr) {}

    bool Shows(const ServiceListing &listing) const {
        // With --state given, a service without a readable status is left out, as it matches no
        // state; without --state it is shown.
        return state_ == nullptr || (listing.status && StatusMeaning(*listing.status) == *state_);
    }

private:
    const std::string *state_;
};

// list's plain form, written as it is made: padded columns under a header
// on a terminal (or with --table); the same columns split by a tab, without
// padding or header, for a script; the names alone with --names.
class ListText {
public:
    // Keeps references to both vectors, so they must outlive this object. They are read by the
    // same index and must have the same length: listings[i] belongs to names[i].
    ListText(const Invocation &given, const std::vector<std::string> &names,
             const std::vector<ServiceListing> &listings)
        : names_(names),
          listings_(listings),
          filter_(given),
          namesOnly_(given.Flag("--names")),
          onTerminal_(given.Flag("--table") || isatty(STDOUT_FILENO) != 0) {
        // Runs in the body, after the filter and the word cache exist, because measuring uses
        // both. The widths must be final before the first row is written.
        MeasureColumns();
    }

    void Write(StreamedOutput &text) {
        // --names wins over --table: the header is left out and the rows hold names alone.
        if (onTerminal_ && !namesOnly_) {
            WriteRow(text, kNameHeader, kStatusHeader, "PAUSE REASONS");
        }
        for (std::size_t i = 0; i < names_.size(); ++i) {
            const ServiceListing &listing = listings_[i];
            if (!filter_.Shows(listing)) {
                continue;
            }
            if (namesOnly_) {
                text += names_[i];
                text += '\n';
            } else {
                // The words come from the cache, which measuring has already filled when the
                // output is a table.
                WriteRow(text, names_[i], words_.Of(listing.status),
                         Joined(listing.PauseReasons()));
            }
        }
    }

private:
    // As wide as the widest entry shown, and at least as their header.
    void MeasureColumns() {
        // Without a table both widths stay 0, so AppendPadded adds no spaces and a script gets the
        // bare words.
        if (!onTerminal_) {
            return;
        }
        nameWidth_ = kNameHeader.size();
        statusWidth_ = kStatusHeader.size();
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // Measures by the same filter that Write uses, so a long name that is not shown does
            // not widen the column.
            if (filter_.Shows(listings_[i])) {
                nameWidth_ = std::max(nameWidth_, names_[i].size());
                statusWidth_ = std::max(statusWidth_, words_.Of(listings_[i].status).size());
            }
        }
    }

    static void AppendPadded(StreamedOutput &text, std::string_view word, std::size_t width) {
        text += word;
        // The sizes are unsigned, so the smaller of the two is subtracted: a 3-letter word in a
        // width of 7 gets 4 spaces, and a 5-letter word in a width of 0 gets none instead of a
        // huge count.
        text.append(width - std::min(width, word.size()), ' ');
    }

    void WriteRow(StreamedOutput &text, std::string_view name, std::string_view status,
                  std::string_view reasons) const {
        const std::string_view gap = onTerminal_ ? "  " : "\t";
        AppendPadded(text, name, nameWidth_);
        text += gap;
        AppendPadded(text, status, statusWidth_);
        text += gap;
        // The last column is not padded, so rows do not end in filler spaces.
        text += reasons;
        text += '\n';
    }

    static constexpr std::string_view kNameHeader = "SERVICE";
    static constexpr std::string_view kStatusHeader = "STATUS";

    const std::vector<std::string> &names_;
    const std::vector<ServiceListing> &listings_;
    StateFilter filter_;
    StatusWords words_;
    bool namesOnly_;
    bool onTerminal_;
    std::size_t nameWidth_ = 0;
    std::size_t statusWidth_ = 0;
};

// The rows written so far stay; the exit status and this sentence say that
// they are not the whole list.
Problem UnwrittenListing(int failure) {
    // `failure` is an error number, turned into words through the generic error category.
    return Problem{ProblemKind::Unavailable,
                   "list: standard output could not be written (" +
                       std::generic_category().message(failure) +
                       "), so the list is incomplete or missing. Send it to a file system with "
                       "room, or to a reader that reads it to the end."};
}

// list's JSON form: the names shown, and a row of each with its status and
// pause reasons, each printed as it is made.
Json ListFields(const Invocation &given, const std::vector<std::string> &names,
                std::vector<ServiceListing> &listings) {
    // The filter is the one the plain form uses, so --state picks the same services in both forms.
    const StateFilter filter(given);
    PrintedArray table;
    PrintedArray services;
    for (std::size_t i = 0; i < names.size(); ++i) {
        ServiceListing &listing = listings[i];
        if (!filter.Shows(listing)) {
            continue;
        }
        services.Push(names[i]);
        // Both arrays are filled in the same pass and skip the same services, so an entry of
        // "services" and the row at the same place in "table" belong together.
        table.Push(Json::Object()
                       .Set("name", names[i])
                       .Set("status", Meaning(listing.status, StatusMeaning))
                       .Set("pause_reasons", Json(listing.PauseReasons())));
        // Lets go of the listing's data once its row is printed, so a large registry is not held
        // twice. The caller must not use the listings afterwards, which is why they are passed as
        // non-const.
        listing = {};
    }
    return Json::Object().Set("services", services.Take()).Set("table", table.Take());
}

// Shows the whole registry, without asking the library for a list. The listings are read in the
// order of the names, and both forms rely on that pairing.
Outcome ListTable(const Invocation &given) {
    const std::vector<std::string> &names = given.Services().Names();
    std::vector<ServiceListing> listings = ReadListings(names);
    Outcome outcome;
    // Only one form is made: JSON fills the fields and returns here, before anything is written as
    // text.
    if (given.JsonOutput()) {
        outcome.fields = ListFields(given, names, listings);
        return outcome;
    }
    StreamedOutput text;
    // The rows go straight to the output and not into outcome.lines, which stays empty so that the
    // list is not printed twice.
    ListText(given, names, listings).Write(text);
    // Finish has to be called before the outcome is settled, since it reports a failed write; 0
    // means that the text was written.
    if (const int failure = text.Finish(); failure != 0) {
        outcome.problem = UnwrittenListing(failure);
    }
    return outcome;
}

Outcome ServicesOutcome(int code, std::vector<std::string> names) {
    Outcome outcome;
    outcome.code = code;
    // Must come before the move on the next line, which empties `names`.
    outcome.fields.Set("services", Json(names));
    outcome.lines = std::move(names);
    return outcome;
}

Outcome ListByType(const Invocation &given) {
    // Without types the command takes another path altogether. --names, --table and --state are
    // read only there and have no effect once TYPES is given.
    if (!given.Given("TYPES")) {
        return ListTable(given);
    }
    ListOwner list;
    if (!list.Allocate()) {
        return NoListOutcome();
    }
    // The library puts its result into the list through the handle, so the names are taken out
    // after the call.
    const int code = TESKServiceListByType(given.Types("TYPES"), list.handle());
    Outcome outcome = ServicesOutcome(code, ListNames(list.get()));
    // Only a negative code is a failure here; 0 and above are left without a problem.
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
    // The type mask is the only input, so one lambda serves both commands, with `action` copied
    // into it.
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
    // No names on the command line means the whole registry, as it was read before the command
    // ran. The names are put into a list of the library's own kind because the sort works on that.
    ListOwner list(NewList(named.empty() ? given.Services().Names() : named));
    if (list.get() == nullptr) {
        return NoListOutcome();
    }
    // The list is sorted through its handle, so the order is only right when the names are read
    // after this call.
    const int code = TESKServiceSortStartList(list.handle());
    return ServicesOutcome(code, ListNames(list.get()));
}

}  // namespace

// The questions and flags come first, then list, restart, reload and sort.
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
