// Attribute questions, listing by type, restart and reload, start order.
#include "command_table.h"
#include "platform_list.h"
#include "questions.h"
#include "registry.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// Gives one answer in two forms: fields for structured output, and a single line for plain text. A
// flag that is set yields `"set": true` in the first and "yes" in the second.
Outcome FlagOutcome(const std::string &service, const FlagAnswer &answer) {
    Outcome outcome;
    outcome.fields.Set("service", service).Set("flag", answer.key).Set("set", answer.set);
    outcome.lines.emplace_back(answer.set ? "yes" : "no");
    return outcome;
}

void AppendQuestions(std::vector<Command> &table) {
    // The loop variable must stay a reference. The callback captures it by reference and runs long
    // after the loop, so it has to refer to the element of kQuestions; a copy made per round would
    // be gone by then.
    for (const Question &question : kQuestions) {
        table.push_back({question.command,
                         kGroupAttributes,
                         question.help,
                         {ServiceArgument()},
                         {question.function},
                         [&question](const Invocation &given) {
                             const std::string &service = given.One("SERVICE");
                             return FlagOutcome(service, Ask(question, service));
                         },
                         SuccessRule::Answer});
    }
    // Asks every question of the table in one command. The number in the help text is written by
    // hand and has to be changed along with kQuestions.
    table.push_back({"flags",
                     kGroupAttributes,
                     "Show all eleven attribute flags of a service",
                     {ServiceArgument()},
                     {},
                     [](const Invocation &given) {
                         const std::string &service = given.One("SERVICE");
                         Outcome outcome;
                         // The answers are nested in an object of their own, so a flag's key
                         // cannot collide with "service".
                         Json flags = Json::Object();
                         for (const Question &question : kQuestions) {
                             const FlagAnswer answer = Ask(question, service);
                             flags.Set(answer.key, answer.set);
                             // The key is repeated on each line, unlike in the single-question
                             // commands, because several answers appear together and a bare "yes"
                             // would not say which flag it belongs to.
                             outcome.lines.push_back(std::string(answer.key) +
                                                     (answer.set ? " yes" : " no"));
                         }
                         outcome.fields.Set("service", service).Set("flags", flags);
                         return outcome;
                     },
                     SuccessRule::Answer});
}

Outcome ServicesOutcome(int code, std::vector<std::string> names) {
    Outcome outcome;
    outcome.code = code;
    // The names are copied into the fields first and moved into the lines afterwards. In the other
    // order the fields would be built from a vector already moved from.
    outcome.fields.Set("services", Json(names));
    outcome.lines = std::move(names);
    return outcome;
}

// Serves two commands in one: without types the work goes to ListTable, and the library's listing
// by type is used only when types were given.
Outcome ListByType(const Invocation &given) {
    if (!given.Given("TYPES")) {
        return ListTable(given);
    }
    ServiceList list;
    if (!list.Allocated()) {
        return NoListOutcome();
    }
    const int code = TESKServiceListByType(given.Types("TYPES"), list.Handle());
    Outcome outcome = ServicesOutcome(code, list.Names());
    // Only a negative code is a failure, so zero and positive codes pass. The command is
    // registered with SuccessRule::Own, and the verdict is expressed by setting the problem here.
    // Names already collected stay in the outcome.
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
    // `function` is just text for the table while `action` is what gets called, so both must be
    // changed together.
    return {name,
            kGroupTypes,
            help,
            {TypesArgument()},
            {function, "TESKServiceTypeAction"},
            [action](const Invocation &given) {
                Outcome outcome;
                outcome.code = action(given.Types("TYPES"));
                return outcome;
            }};
}

Outcome Sort(const Invocation &given) {
    const std::vector<std::string> &named = given.All("SERVICE");
    // No names means the whole registry, so an empty command line sorts everything instead of
    // nothing.
    ServiceList list(named.empty() ? given.Services().Names() : named);
    if (!list.Allocated()) {
        return NoListOutcome();
    }
    // The list is both input and output: it goes in holding the names as given and is read back
    // after the call for the order to print.
    const int code = TESKServiceSortStartList(list.Handle());
    return ServicesOutcome(code, list.Names());
}

}  // namespace

// The table is only appended to, so entries already in it are kept and these follow in the order
// written here.
void AppendServiceCommands(std::vector<Command> &table) {
    AppendQuestions(table);
    table.push_back(
        {"list",
         kGroupTypes,
         "List the supported services of the types; without types, every service with its "
         "status and pause reasons",
         {TypesArgument(false),
          {"--names", "Without types: names only (the form when standard output is no terminal)",
           ArgumentKind::Flag},
          {"--table", "Without types: the table also when standard output is no terminal",
           ArgumentKind::Flag}},
         {"TESKServiceListByType"},
         ListByType,
         SuccessRule::Own});
    table.push_back(TypeAction("restart", "Restart every service of the types (hook or init jobs)",
                               "TESKServiceTypeRestart", TESKServiceTypeRestart));
    table.push_back(TypeAction("reload", "Reload every service of the types (hook or init jobs)",
                               "TESKServiceTypeReload", TESKServiceTypeReload));
    table.push_back({"sort",
                     kGroupTypes,
                     "Print services in start order (dependencies first); without names, the "
                     "whole registry",
                     {{"SERVICE", "Service names to sort", ArgumentKind::Service, false, true}},
                     {"TESKServiceSortStartList"},
                     Sort});
}

}  // namespace teskcli
