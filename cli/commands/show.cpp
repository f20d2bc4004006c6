// show: services as the registry holds them, and each service's part of facts.
#include "commands/command_table.h"
#include "commands/questions.h"
#include "graph/dependency_graph.h"
#include "output/platform_words.h"
#include "output/value_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "platform/registry_findings.h"
#include "platform/service_record.h"

namespace teskcli {

namespace {

// Reads services one at a time and gives each one both as text lines and as a JSON object with the
// same facts. Show, the handler of the show command, and ServiceFacts, the entry for other
// callers, differ only in how they find the dependents; both then go through ShowOne, which reads
// the record, asks for the state of its programs and its flags, and has ShowLines write the text.
// The lines and the list of unreadable names are owned by the caller and grow from one service to
// the next.
std::string ProgramStateText(const std::optional<std::string> &state) {
    return state ? *state : "state unknown on this platform";
}

// The hooks and init jobs with the state of their programs: as JSON, and
// as lines for the plain form.
struct Programs {
    Json hooks = Json(Json::Array{});
    Json jobs = Json(Json::Array{});
    std::vector<std::string> hookLines;
    std::vector<std::string> jobTexts;
};

// Asks for each program's state once and uses that answer in both forms, so the JSON and the text
// cannot disagree. A state the platform cannot tell becomes an empty Json value in one and the
// words of ProgramStateText in the other.
Programs ProgramsOf(const ServiceRecord &record) {
    Programs programs;
    for (const Hook &hook : record.hooks) {
        const std::optional<std::string> state = HookState(hook.program);
        programs.hooks.Push(Json::Object()
                                .Set("name", hook.action)
                                .Set("program", hook.program)
                                .Set("state", state ? Json(*state) : Json()));
        programs.hookLines.push_back(std::string(hook.action) + ": " + hook.program + " (" +
                                     ProgramStateText(state) + ")");
    }
    for (const std::string &job : record.initJobs) {
        const std::optional<std::string> state = InitJobState(job);
        programs.jobs.Push(
            Json::Object().Set("name", job).Set("state", state ? Json(*state) : Json()));
        programs.jobTexts.push_back(job + " (" + ProgramStateText(state) + ")");
    }
    return programs;
}

void ShowLines(const ServiceRecord &record, const std::vector<std::string> &dependents,
               const Programs &programs, const std::vector<std::string> &flagsSet,
               std::vector<std::string> &lines) {
    // The lines already hold the services shown before, so a blank line parts this one from them;
    // the first service gets none.
    if (!lines.empty()) {
        lines.emplace_back();
    }
    lines.push_back(record.name);
    if (!record.status) {
        lines.emplace_back(
            "  unreadable:    the platform cannot read its state; the values below "
            "may be defaults, not what its file holds");
    }
    lines.push_back(std::string("  supported:     ") + (record.supported ? "yes" : "no"));
    lines.push_back("  status:        " + MeaningText(record.status, StatusMeaning));
    lines.push_back("  run key:       " + MeaningText(record.runKey, RunKeyMeaning));
    lines.push_back("  pause reasons: " + Joined(record.pauseReasons));
    lines.push_back("  depends on:    " + Joined(record.depends));
    lines.push_back("  needed by:     " + Joined(dependents));
    lines.push_back("  shares:        " + Joined(record.shares));
    lines.push_back("  volumes:       " + Joined(record.volumes));
    lines.push_back("  init jobs:     " + Joined(programs.jobTexts));
    const std::vector<std::string> &hooks = programs.hookLines;
    // The first hook stands beside its label and the others go below, indented by 17 blanks, the
    // width of the label column. Without hooks the line still appears, with "-".
    lines.push_back("  hooks:         " + (hooks.empty() ? "-" : hooks.front()));
    for (std::size_t i = 1; i < hooks.size(); ++i) {
        lines.push_back("                 " + hooks[i]);
    }
    lines.push_back("  flags set:     " + Joined(flagsSet));
}

// Returns the JSON of one service and appends its text to lines. An unreadable service is added to
// unreadable but still shown in full, so the caller decides what the failure means.
Json ShowOne(const std::string &name, const std::vector<std::string> &dependents,
             std::vector<std::string> &lines, std::vector<std::string> &unreadable) {
    const ServiceRecord record = ReadService(name, ReadScope::All);
    if (!record.status) {
        unreadable.push_back(name);
    }
    const Programs programs = ProgramsOf(record);
    Json flags = Json::Object();
    std::vector<std::string> flagsSet;
    for (const Question &question : kQuestions) {
        const FlagAnswer answer = Ask(question, name);
        // The JSON carries each flag with its answer, set or not, while the text names the set
        // ones only.
        flags.Set(answer.key, answer.set);
        if (answer.set) {
            flagsSet.emplace_back(answer.key);
        }
    }
    ShowLines(record, dependents, programs, flagsSet, lines);
    return Json::Object()
        .Set("name", name)
        .Set("supported", record.supported)
        .Set("status", Meaning(record.status, StatusMeaning))
        .Set("run_key", Meaning(record.runKey, RunKeyMeaning))
        .Set("pause_reasons", Json(record.pauseReasons))
        .Set("depends", Json(record.depends))
        .Set("dependents", Json(dependents))
        .Set("shares", Json(record.shares))
        .Set("volumes", Json(record.volumes))
        .Set("init_jobs", programs.jobs)
        .Set("hooks", programs.hooks)
        .Set("flags", flags);
}

// A service whose state cannot be read fails the command: what is shown for
// it may be the platform's defaults, which an operator must not take as read.
Outcome Show(const Invocation &given) {
    const std::vector<std::string> &shown = given.All("SERVICE");
    // Dependents are read once for all the services asked for, before any is shown. The result is
    // used by position: dependents[i] belongs to shown[i].
    const std::vector<std::vector<std::string>> dependents =
        ReadDependents(given.Services().Names(), shown);
    Outcome outcome;
    Json services = Json(Json::Array{});
    std::vector<std::string> unreadable;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        services.Push(ShowOne(shown[i], dependents[i], outcome.lines, unreadable));
    }
    outcome.fields.Set("services", services);
    // The problem comes on top of the fields and lines already filled, and does not replace them;
    // printOnFailure in the command table goes with this.
    if (!unreadable.empty()) {
        outcome.problem = Problem{
            ProblemKind::Library,
            "show: the platform cannot read the state of " + Joined(unreadable) +
                ", so what is shown for it may be defaults; its service file may be malformed. "
                "Run 'teskservice check' for the findings and mend the file."};
    }
    return outcome;
}

}  // namespace

// Takes the dependents from a graph the caller has built, so that many services can share one. The
// graph must hold name, as its index is passed on unchecked.
Json ServiceFacts(const std::string &name, const DependencyGraph &graph,
                  std::vector<std::string> &lines, std::vector<std::string> &unreadable) {
    std::vector<std::string> dependents;
    for (const int index : graph.Dependents(graph.Index(name))) {
        dependents.push_back(graph.Name(index));
    }
    return ShowOne(name, dependents, lines, unreadable);
}

// The argument is required and may be repeated, which is why Show reads it with All and loops over
// the names.
void AppendShowCommands(std::vector<Command> &table) {
    table.push_back({.path = "show",
                     .group = kGroupInspect,
                     .help = "Show services as the registry holds them: status, run key, pause "
                             "reasons, dependencies both ways, shares, volumes, init jobs, hooks, "
                             "flags",
                     .arguments = {{.name = "SERVICE",
                                    .help = "Service names, as registered",
                                    .kind = ArgumentKind::Service,
                                    .required = true,
                                    .many = true}},
                     .run = Show,
                     .success = SuccessRule::Answer,
                     .printOnFailure = true});
}

}  // namespace teskcli
