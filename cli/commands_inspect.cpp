// Looking at the registry as it is: show, the list table, deps, check, graph.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unordered_set>

#include "command_table.h"
#include "dependency_graph.h"
#include "graph_render.h"
#include "platform_list.h"
#include "platform_words.h"
#include "questions.h"
#include "registry.h"
#include "registry_findings.h"
#include "service_record.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// Answers questions about the registry without changing it: single services, a table, a dependency
// tree, a lint and a drawn graph. Each command handler reads service records with a ReadScope
// suited to its need, builds a DependencyGraph from them where relations matter, and fills an
// Outcome with text lines, JSON fields and, on failure, a problem. Code that walks records and
// graph together relies on one index meaning the same service in both. RegistryFindings and
// ServiceFacts give the results of check and show to other callers, and AppendInspectCommands
// enters the handlers in the command table.
std::string Joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "-" : text;
}

// Gives the number together with its wording, so a script can use either. Without a value the
// result is an empty Json, and meaning is not called.
Json Meaning(const std::optional<int> &value, std::string (*meaning)(int)) {
    return value ? Json::Object().Set("value", *value).Set("meaning", meaning(*value)) : Json();
}

// The text twin of Meaning: the wording first, then the number in brackets, or "cannot be read"
// without a value.
std::string MeaningText(const std::optional<int> &value, std::string (*meaning)(int)) {
    return value ? meaning(*value) + " (" + std::to_string(*value) + ")" : "cannot be read";
}

std::vector<ServiceRecord> ReadAll(const Registry &registry, ReadScope scope) {
    return ReadServices(registry.Names(), scope);
}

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

// Hook and job states are looked up once each and written to both forms in the order of the
// record, so entry i of hooks and entry i of hookLines describe the same hook.
Programs ProgramsOf(const ServiceRecord &record) {
    Programs programs;
    for (const Hook &hook : record.hooks) {
        const std::optional<std::string> state = HookState(hook.program);
        // An unknown state is stored as an empty Json, not as the wording of the plain form, so a
        // script need not compare against an English sentence.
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
    // Parts this service from the one before it in the shared lines; the first service starts
    // without a blank line.
    if (!lines.empty()) {
        lines.emplace_back();
    }
    lines.push_back(record.name);
    // The warning stands above the values because they are still printed, and a reader should meet
    // it before them.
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
    // Only the first hook fits beside the label. The rest follow on lines of their own, indented
    // to the same column, and the loop below therefore starts at 1.
    lines.push_back("  hooks:         " + (hooks.empty() ? "-" : hooks.front()));
    for (std::size_t i = 1; i < hooks.size(); ++i) {
        lines.push_back("                 " + hooks[i]);
    }
    lines.push_back("  flags set:     " + Joined(flagsSet));
}

// Reads the full record afresh and uses the graph only for the dependents, which no single record
// can tell. The graph must hold name, since its index is used unchecked. Text goes to lines, and a
// name without a readable status also to unreadable.
Json ShowOne(const std::string &name, const DependencyGraph &graph, std::vector<std::string> &lines,
             std::vector<std::string> &unreadable) {
    const ServiceRecord record = ReadService(name, ReadScope::All);
    if (!record.status) {
        unreadable.push_back(name);
    }
    std::vector<std::string> dependents;
    for (const int index : graph.Dependents(graph.Index(name))) {
        dependents.push_back(graph.Name(index));
    }
    const Programs programs = ProgramsOf(record);
    Json flags = Json::Object();
    std::vector<std::string> flagsSet;
    for (const Question &question : kQuestions) {
        const FlagAnswer answer = Ask(question, name);
        // Unset flags are kept in the JSON as false; the text lists only those set.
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
    // Built from the whole registry even when one service is asked for: any service may depend on
    // it, and that shows only in the other's list. The narrow Depends scope is enough here, as
    // ShowOne reads the rest.
    const DependencyGraph graph(ReadAll(given.Services(), ReadScope::Depends));
    Outcome outcome;
    Json services = Json(Json::Array{});
    std::vector<std::string> unreadable;
    for (const std::string &name : given.All("SERVICE")) {
        services.Push(ShowOne(name, graph, outcome.lines, unreadable));
    }
    outcome.fields.Set("services", services);
    // All services are shown before the failure is set, so one unreadable service does not hide
    // the others, and the message can name all the unreadable ones together.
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

// Goes over the records twice: first to find the column widths, then to write the rows. The JSON
// fields are the same whatever the text form.
Outcome ListTable(const Invocation &given) {
    std::vector<ServiceRecord> records = ReadAll(given.Services(), ReadScope::State);
    if (given.Given("--state")) {
        // A service without a readable status matches no --state and is dropped. That test must
        // come first, since the status is dereferenced right after it.
        std::erase_if(records, [&](const ServiceRecord &record) {
            return !record.status || StatusMeaning(*record.status) != given.One("--state");
        });
    }
    Outcome outcome;
    Json table = Json(Json::Array{});
    std::vector<std::string> names;
    // Padded columns under a header on a terminal; the same columns split by
    // a tab, without padding or header, for a script.
    const bool onTerminal = given.Flag("--table") || isatty(STDOUT_FILENO) != 0;
    // The starting widths 7 and 6 are the lengths of the headings SERVICE and STATUS, so short
    // values cannot make a column narrower than its heading. With a longest name of 12 characters,
    // the first column becomes 12 wide.
    std::size_t width = onTerminal ? 7 : 0;
    std::size_t statusWidth = onTerminal ? 6 : 0;
    for (const ServiceRecord &record : records) {
        width = onTerminal ? std::max(width, record.name.size()) : 0;
        statusWidth = onTerminal
                          ? std::max(statusWidth, MeaningText(record.status, StatusMeaning).size())
                          : 0;
    }
    const std::string gap = onTerminal ? "  " : "\t";
    // Fills up with blanks but never cuts, as the target is at least the text's own length. At
    // width 0, the form for scripts, the text comes back unchanged.
    auto padded = [](std::string text, std::size_t to) {
        text.resize(std::max(text.size(), to), ' ');
        return text;
    };
    const bool namesOnly = given.Flag("--names");
    // With --names the output is bare names, so a header would read as one more service.
    if (onTerminal && !namesOnly) {
        outcome.lines.push_back(padded("SERVICE", width) + gap + padded("STATUS", statusWidth) +
                                gap + "PAUSE REASONS");
    }
    for (const ServiceRecord &record : records) {
        names.push_back(record.name);
        table.Push(Json::Object()
                       .Set("name", record.name)
                       .Set("status", Meaning(record.status, StatusMeaning))
                       .Set("pause_reasons", Json(record.pauseReasons)));
        outcome.lines.push_back(
            namesOnly ? record.name
                      : padded(record.name, width) + gap +
                            padded(MeaningText(record.status, StatusMeaning), statusWidth) + gap +
                            Joined(record.pauseReasons));
    }
    outcome.fields.Set("services", Json(names)).Set("table", table);
    return outcome;
}

namespace {

// The tree of dependencies (or dependents) below a service, in preorder,
// each service expanded once; a name already on the path above closes a
// loop. Iterative, as a chain of services may be very long.
struct TreeEntry {
    std::string name;
    // The root has depth 0, and each step along a dependency adds 1.
    std::size_t depth;
    bool known;
    const char *mark;  // "", "loop", "repeat", "missing"
    // The branch drawing that stands before the name; empty for the root.
    std::string prefix;
};

// An entry waiting on the stack of Tree. It carries its own drawing state, because by the time it
// is taken off, whole subtrees may have been written since it was queued.
struct PendingEntry {
    int index;            // -1 for a name the registry lacks
    std::string missing;  // that name
    std::size_t depth;
    // What the levels above contribute to the line, without this entry's own branch.
    std::string indent;
    // Whether it is the last entry under its parent: it then gets the corner branch, and no bar
    // runs on beside its children.
    bool last;
};

// Queues the entries below an expanded one, last first, so that they come
// out in their order.
void PushChildren(const DependencyGraph &graph, const PendingEntry &at, bool reverse,
                  std::vector<PendingEntry> &pending) {
    // The root adds no indent, so its children start at the left edge. Below other entries a bar
    // runs on if siblings are still to come, and blanks stand in its place if not.
    const std::string below = at.depth == 0 ? "" : at.indent + (at.last ? "    " : "|   ");
    const std::vector<int> &next = reverse ? graph.Dependents(at.index) : graph.Depends(at.index);
    // In reverse there is nothing to mark as missing: the entries are services that hold the
    // dependency, so the registry has them.
    const std::vector<std::string> none;
    const std::vector<std::string> &missing = reverse ? none : graph.Missing(at.index);
    // Missing names go on the stack first and so come out after the known services. Each loop also
    // runs backwards for the same reason.
    for (std::size_t i = missing.size(); i-- > 0;) {
        pending.push_back({-1, missing[i], at.depth + 1, below, i + 1 == missing.size()});
    }
    for (std::size_t i = next.size(); i-- > 0;) {
        // A known service closes the list only if no missing name follows it.
        pending.push_back(
            {next[i], "", at.depth + 1, below, i + 1 == next.size() && missing.empty()});
    }
}

// Walks depth first with its own stack. If a depends on b and c, b on c, and c on a, the entries
// are a, b, c, a marked "loop", and c marked "repeat"; their depths are 0, 1, 2, 3 and 1. The root
// must be a valid index: a negative one would come out as a missing entry without a name.
std::vector<TreeEntry> Tree(const DependencyGraph &graph, int root, bool reverse) {
    std::vector<TreeEntry> entries;
    std::vector<bool> expanded(graph.Size(), false);
    std::vector<int> path;  // the services above the next entry
    std::vector<PendingEntry> pending = {{root, "", 0, "", true}};
    while (!pending.empty()) {
        // Moved out before the pop, because PushChildren reads this entry while it adds to the
        // same vector, which may then relocate its elements.
        const PendingEntry at = std::move(pending.back());
        pending.pop_back();
        // Cuts the path back to the ancestors of this entry. In the example above the path is a,
        // b, c when the second c comes up at depth 1, and it shrinks to a; otherwise c would seem
        // to lie below itself. It never grows here, as the parent was added before its children
        // came out.
        path.resize(at.depth);
        const std::string branch = at.depth == 0 ? "" : at.indent + (at.last ? "`-- " : "|-- ");
        if (at.index < 0) {
            entries.push_back({at.missing, at.depth, false, "missing", branch});
            continue;
        }
        // The loop test has to come before the repeat test: a service on the path has been
        // expanded too, and would otherwise be reported as a mere repeat.
        const bool onPath = std::find(path.begin(), path.end(), at.index) != path.end();
        const char *mark = onPath ? "loop" : (expanded[at.index] ? "repeat" : "");
        entries.push_back({graph.Name(at.index), at.depth, true, mark, branch});
        // Only an unmarked service is expanded, and only once, which ends the walk on loops and
        // keeps shared dependencies from being written out again and again.
        if (*mark == '\0') {
            expanded[at.index] = true;
            path.push_back(at.index);
            PushChildren(graph, at, reverse, pending);
        }
    }
    return entries;
}

// The marks are the plain words Tree sets; one without wording here, such as the empty mark, adds
// nothing to the line.
const char *MarkText(const std::string &mark) {
    if (mark == "loop") {
        return "  (loop closes here)";
    }
    if (mark == "repeat") {
        return "  (shown above)";
    }
    return mark == "missing" ? "  (not in the registry)" : "";
}

// The services reached from `start` through their dependencies, each read as
// it is reached; the names the registry lacks are left for the graph to mark.
std::vector<ServiceRecord> ReachedFrom(const std::string &start, const Registry &registry) {
    std::vector<ServiceRecord> reached;
    std::vector<std::string> queue;
    std::unordered_set<std::string> seen;
    if (registry.Holds(start)) {
        queue.push_back(start);
        seen.insert(start);
    }
    // Counted by index because the body appends to queue, which would invalidate iterators.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        ServiceRecord record = ReadService(queue[next], ReadScope::Depends);
        for (const std::string &depend : record.depends) {
            // insert tells whether the name is new, so a service named by several others, or one
            // in a loop, is read once only.
            if (registry.Holds(depend) && seen.insert(depend).second) {
                queue.push_back(depend);
            }
        }
        reached.push_back(std::move(record));
    }
    return reached;
}

// Dependencies are read from the service on as they are reached; the
// dependents need every service's list.
Outcome Deps(const Invocation &given) {
    const bool reverse = given.Flag("--reverse");
    // The forward tree reads just the services it can reach, so its cost follows the size of the
    // tree and not that of the registry.
    const DependencyGraph graph(reverse ? ReadAll(given.Services(), ReadScope::Depends)
                                        : ReachedFrom(given.One("SERVICE"), given.Services()));
    Outcome outcome;
    Json tree = Json(Json::Array{});
    for (const TreeEntry &entry : Tree(graph, graph.Index(given.One("SERVICE")), reverse)) {
        outcome.lines.push_back(entry.prefix + entry.name + MarkText(entry.mark));
        // The JSON keeps the preorder and gives the depth, from which a script can rebuild the
        // tree without the drawn prefix. A missing dependency shows as known being false.
        tree.Push(Json::Object()
                      .Set("name", entry.name)
                      .Set("depth", entry.depth)
                      .Set("known", entry.known)
                      .Set("loop", std::string(entry.mark) == "loop")
                      .Set("repeat", std::string(entry.mark) == "repeat"));
    }
    outcome.fields.Set("service", given.One("SERVICE")).Set("reverse", reverse).Set("tree", tree);
    return outcome;
}

// Repeats the first member at the end to show the loop closed: members a and b give "a -> b -> a".
// The loop must not be empty, because front is called on it.
std::string LoopText(const DependencyGraph &graph, const std::vector<int> &loop) {
    std::string text;
    for (const int member : loop) {
        text += graph.Name(member) + " -> ";
    }
    return text + graph.Name(loop.front());
}

// A finding needs a known state other than "runnable"; where the platform cannot tell, nothing is
// reported. Of the known states, "missing" has its own code and the others share one, with the
// state itself in the message.
void CheckPrograms(const ServiceRecord &record, std::vector<Finding> &findings) {
    for (const Hook &hook : record.hooks) {
        const std::optional<std::string> state = HookState(hook.program);
        if (state && *state != "runnable") {
            findings.push_back(
                {*state == "missing" ? "missing-hook" : "hook-not-runnable",
                 record.name + ": the " + hook.action + " hook '" + hook.program + "' is " + *state,
                 {record.name}});
        }
    }
    for (const std::string &job : record.initJobs) {
        const std::optional<std::string> state = InitJobState(job);
        if (state && *state != "runnable") {
            findings.push_back({*state == "missing" ? "missing-init-job" : "init-job-not-runnable",
                                record.name + ": the init job '" + job + "' is " + *state,
                                {record.name}});
        }
    }
}

// Compares the status and the run key with the recorded pause reasons. The tests after the first
// are independent, so one service can yield more than one finding.
void CheckPause(const ServiceRecord &record, std::vector<Finding> &findings) {
    if (!record.status) {
        findings.push_back({"unreadable-service",
                            record.name + ": the platform cannot read its status; its file may "
                                          "be malformed",
                            {record.name}});
        // Without a status there is nothing to compare the reasons with, and the tests below
        // dereference it.
        return;
    }
    const bool paused = *record.status == kStatusPaused;
    if (!paused && !record.pauseReasons.empty()) {
        findings.push_back({"reason-not-paused",
                            record.name + ": holds the pause reasons " +
                                Joined(record.pauseReasons) + " but is " +
                                StatusMeaning(*record.status),
                            {record.name}});
    }
    if (paused && record.pauseReasons.empty()) {
        findings.push_back({"paused-no-reason",
                            record.name + ": is paused but holds no pause reason, so no resume "
                                          "by reason will take it back",
                            {record.name}});
    }
    // The run key is tested apart from the status, so this applies to a service that is not paused
    // as well. A run key that could not be read equals no number and gives no finding.
    if (record.runKey == kRunKeyHeldPaused && record.pauseReasons.empty()) {
        findings.push_back(
            {"held-paused-no-reason",
             record.name + ": its run key is " + std::to_string(kRunKeyHeldPaused) + " (" +
                 RunKeyMeaning(kRunKeyHeldPaused) +
                 ") but it holds no pause reason, so no resume by reason sets it back (a "
                 "recording pause-all cut off between its two writes leaves this); record the "
                 "pause again with pause-all --record REASON, then resume-all REASON",
             {record.name}});
    }
}

// Findings are an answer and also make the command fail with ProblemKind::Findings; lines and
// fields are filled in both cases. An empty list leaves the problem unset.
Outcome Check(const Invocation &given) {
    const std::vector<ServiceRecord> records =
        ReadAll(given.Services(), ReadScope::DependsProgramsAndState);
    const std::vector<Finding> findings = RegistryFindings(given.Services(), records);
    Outcome outcome;
    for (const Finding &finding : findings) {
        outcome.lines.push_back(std::string(finding.code) + ": " + finding.message);
    }
    outcome.fields.Set("services", records.size()).Set("findings", FindingsJson(findings));
    if (!findings.empty()) {
        outcome.problem = Problem{ProblemKind::Findings,
                                  "check found " + std::to_string(findings.size()) +
                                      (findings.size() == 1 ? " thing" : " things") +
                                      " to look at in the registry; each finding names the "
                                      "services concerned."};
    }
    return outcome;
}

// Graph -----------------------------------------------------------------

constexpr Keyword kFormats[] = {{"dot", 0}, {"svg", 1}, {"png", 2}};

// Makes a DOT string: quotes and backslashes get a backslash before them, so a name such as a"b
// cannot end the string early. Other characters pass unchanged, including the line break MakeDot
// puts into a label.
std::string Quoted(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    }
    return quoted + "\"";
}

// Paused and stopped are matched by number, running by the wording of StatusMeaning; a change of
// that word would turn running services white. White also stands for an unreadable status and for
// the remaining ones.
const char *FillColour(const ServiceRecord &record) {
    if (!record.status) {
        return "white";
    }
    switch (*record.status) {
    case kStatusPaused:
        return "gold";
    case kStatusStopped:
        return "lightgrey";
    default:
        return StatusMeaning(*record.status) == "running" ? "palegreen" : "white";
    }
}

// The services to draw: all, those of --type, those --from reaches.
std::vector<bool> Chosen(const Invocation &given, const DependencyGraph &graph,
                         std::optional<Problem> &problem) {
    // Starts with everything chosen, and each option given then narrows it, so --type and --from
    // together draw only what satisfies both.
    std::vector<bool> chosen(graph.Size(), true);
    if (given.Given("--type")) {
        ServiceList list;
        // The list is tested before its handle is passed on, and both failures end in the same
        // problem.
        if (!list.Allocated() || TESKServiceListByType(given.Types("--type"), list.Handle()) < 0) {
            problem = Problem{ProblemKind::Library,
                              "graph failed: the services of the types cannot be listed; the "
                              "log lines above say why."};
            // At this point the selection still holds every service, so the caller has to look at
            // problem before using it.
            return chosen;
        }
        std::fill(chosen.begin(), chosen.end(), false);
        for (const std::string &name : list.Names()) {
            // A listed name the graph does not hold has a negative index and is passed over, as it
            // has no place in chosen.
            if (const int index = graph.Index(name); index >= 0) {
                chosen[index] = true;
            }
        }
    }
    // The walk follows the whole graph, not just the services --type left. With a on b on c, and b
    // of another type, --from a still finds c, though no edge to it is drawn.
    if (given.Given("--from")) {
        std::vector<bool> reached(graph.Size(), false);
        std::vector<int> pending = {graph.Index(given.One("--from"))};
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            // The same service can be queued by several dependents; skipping it here also ends the
            // walk on a loop.
            if (reached[at]) {
                continue;
            }
            reached[at] = true;
            pending.insert(pending.end(), graph.Depends(at).begin(), graph.Depends(at).end());
        }
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            chosen[i] = chosen[i] && reached[i];
        }
    }
    return chosen;
}

// The DOT text of the chosen services and the edges between them.
struct DotGraph {
    std::string text;
    std::size_t nodes = 0;
    std::size_t edges = 0;
    // These edges are counted in edges as well, so this number is a part of that one.
    std::size_t loopEdges = 0;
};

// records, graph and chosen must share one index order, and the graph must be built from these
// same records. Nodes are written first and then edges, each in record order.
DotGraph MakeDot(const std::vector<ServiceRecord> &records, const DependencyGraph &graph,
                 const std::vector<bool> &chosen) {
    const std::vector<int> loopOf = graph.LoopOf(graph.Loops());
    DotGraph made;
    std::ostringstream dot;
    dot << "digraph services {\n  rankdir=LR;\n  node [shape=box, style=filled, "
           "fontname=\"Helvetica\"];\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!chosen[i]) {
            continue;
        }
        ++made.nodes;
        // Pause reasons give a second outline, apart from the fill colour, which follows the
        // status. A service that holds reasons but is not paused can thus be told by sight.
        const bool held = !records[i].pauseReasons.empty();
        const std::string label =
            records[i].name + (held ? "\npaused for " + Joined(records[i].pauseReasons) : "");
        dot << "  " << Quoted(records[i].name) << " [label=" << Quoted(label)
            << ", fillcolor=" << FillColour(records[i]) << (held ? ", peripheries=2" : "")
            << "];\n";
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const int to : graph.Depends(i)) {
            // Both ends must be chosen: DOT creates a node for any name an edge mentions, so a
            // half-chosen edge would bring the left-out service back, without label or colour.
            if (!chosen[i] || !chosen[to]) {
                continue;
            }
            ++made.edges;
            // An edge belongs to a loop only if both ends lie in the same one. An edge from one
            // loop to another, or out of a loop, stays plain, and a negative number means no loop.
            const bool loop = loopOf[i] >= 0 && loopOf[i] == loopOf[to];
            made.loopEdges += loop ? 1 : 0;
            dot << "  " << Quoted(records[i].name) << " -> " << Quoted(graph.Name(to))
                << (loop ? " [color=red, penwidth=2, label=\"loop\"]" : "") << ";\n";
        }
    }
    dot << "}\n";
    made.text = dot.str();
    return made;
}

// The document in the format asked for; a problem when it cannot be had.
std::optional<Problem> Rendered(const std::string &format, std::string &document) {
    // The document is DOT text already, so Graphviz need not be installed for this format.
    if (format == "dot") {
        return std::nullopt;
    }
    const std::string program = FindDot(std::getenv("PATH"));
    if (program.empty()) {
        return Problem{ProblemKind::Unavailable,
                       "graph cannot render " + format +
                           ": Graphviz's 'dot' program is not installed. Install Graphviz "
                           "(Debian package graphviz), or use --format dot and render its output "
                           "elsewhere."};
    }
    std::string rendered;
    std::string failure;
    // Renders into a separate string, so the DOT text in document is replaced only once the
    // rendering has succeeded.
    if (!RenderWithDot(program, format, document, rendered, failure)) {
        return Problem{ProblemKind::Library, "graph failed: Graphviz's 'dot' (" + program +
                                                 ") could not render the graph (" + failure +
                                                 "); run with --format dot and try dot by hand."};
    }
    document = std::move(rendered);
    return std::nullopt;
}

// Tests the options and the terminal before it renders, and sets fields and raw output last, so a
// failure on the way leaves only the problem and perhaps the warning of an empty selection.
Outcome Graph(const Invocation &given) {
    const std::vector<ServiceRecord> records =
        ReadAll(given.Services(), ReadScope::DependsAndState);
    const DependencyGraph graph(records);
    Outcome outcome;
    // Chosen reports a failure through the outcome's own problem, which is why it is tested before
    // the selection is used.
    const std::vector<bool> chosen = Chosen(given, graph, outcome.problem);
    if (outcome.problem) {
        return outcome;
    }
    DotGraph dot = MakeDot(records, graph, chosen);
    const std::string format = given.Given("--format") ? given.One("--format") : "dot";
    // A picture's bytes would garble the terminal they were written to.
    if (format == "png" && given.One("--output").empty() && isatty(STDOUT_FILENO) != 0) {
        outcome.problem = Problem{ProblemKind::Usage,
                                  "graph --format png writes an image, not text; give --output "
                                  "FILE or send standard output to a file or a pipe."};
        return outcome;
    }
    // An empty selection is a warning and not a failure; a valid graph without nodes is still
    // written.
    if (dot.nodes == 0) {
        outcome.warnings.push_back({"empty-selection",
                                    "the selection of --type and --from holds no service; the "
                                    "graph is empty."});
    }
    // Only the text is moved out; the counts in dot are still needed for the fields below.
    std::string document = std::move(dot.text);
    // The assignment is meant: it stores the result and tests at once whether it holds a problem.
    if ((outcome.problem = Rendered(format, document))) {
        return outcome;
    }
    const std::string &output = given.One("--output");
    if (!output.empty()) {
        // Binary mode keeps the bytes of a picture as they are, and trunc drops what an existing
        // file held.
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << document;
        // Written data may still sit in the stream's buffer, so the flush brings out a full disk
        // or the like while it can be reported. A file that could not be opened fails here too.
        if (!file.flush()) {
            outcome.problem =
                Problem{ProblemKind::Library, "graph failed: '" + Preview(output) +
                                                  "' cannot be written; choose a writable file."};
            return outcome;
        }
    }
    outcome.fields.Set("format", format)
        .Set("nodes", dot.nodes)
        .Set("edges", dot.edges)
        .Set("loop_edges", dot.loopEdges)
        .Set("output", output.empty() ? Json() : Json(output))
        .Set("document", output.empty() && format != "png" ? Json(document) : Json());
    // Moved last, after the fields have had their copy of the document.
    if (output.empty()) {
        outcome.raw = std::move(document);
    }
    return outcome;
}

}  // namespace

// Collects the findings in a fixed order: loops first, then for each service its missing
// dependencies, programs and pause state, and the platform's own at the end. The records must have
// been read with dependencies, programs and state, as Check does; the graph is built from them, so
// that index i names the same service in both.
std::vector<Finding> RegistryFindings(const Registry &registry,
                                      const std::vector<ServiceRecord> &records) {
    const DependencyGraph graph(records);
    std::vector<Finding> findings;
    for (const std::vector<int> &loop : graph.Loops()) {
        std::vector<std::string> members;
        members.reserve(loop.size());
        for (const int member : loop) {
            members.push_back(graph.Name(member));
        }
        // One finding covers a whole loop and names each member, so a loop of three services is
        // reported once and not three times.
        findings.push_back({"loop",
                            "dependency loop: " + LoopText(graph, loop) +
                                "; the start order of these services is not defined",
                            members});
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const std::string &missing : graph.Missing(i)) {
            // Both names are listed, the service that depends and the one that is absent, so the
            // second of them is not a registered service.
            findings.push_back({"missing-dependency",
                                records[i].name + ": depends on '" + missing +
                                    "', which the registry does not hold",
                                {records[i].name, missing}});
        }
        CheckPrograms(records[i], findings);
        CheckPause(records[i], findings);
    }
    AddPlatformFindings(registry, records, findings);
    return findings;
}

// Keeps the order of the findings. An empty list gives an empty array, which spares a script the
// case of an absent value.
Json FindingsJson(const std::vector<Finding> &findings) {
    Json list = Json(Json::Array{});
    for (const Finding &finding : findings) {
        list.Push(Json::Object()
                      .Set("code", finding.code)
                      .Set("message", finding.message)
                      .Set("services", Json(finding.services)));
    }
    return list;
}

// Lets a caller that goes through many services build the graph once and pass it each time, where
// Show builds its own.
Json ServiceFacts(const std::string &name, const DependencyGraph &graph,
                  std::vector<std::string> &lines, std::vector<std::string> &unreadable) {
    return ShowOne(name, graph, lines, unreadable);
}

// The braces fill the members of Command by position, so a member added in the middle of that type
// would shift the values here. The closing true of some entries is left out for deps and graph,
// which take the default.
void AppendInspectCommands(std::vector<Command> &table) {
    table.push_back(
        {"show",
         kGroupInspect,
         "Show services as the registry holds them: status, run key, pause reasons, "
         "dependencies both ways, shares, volumes, init jobs, hooks, flags",
         {{"SERVICE", "Service names, as registered", ArgumentKind::Service, true, true}},
         {},
         Show,
         SuccessRule::Answer,
         true});
    table.push_back({"facts",
                     kGroupInspect,
                     "The registry's whole state in one call: every service as show gives it, "
                     "and check's findings (findings do not fail it)",
                     {},
                     {},
                     Facts,
                     SuccessRule::Answer,
                     true});
    table.push_back({"deps",
                     kGroupInspect,
                     "Show what a service depends on (or, with --reverse, what depends on it) "
                     "as a tree",
                     {ServiceArgument(),
                      {"--reverse", "The services that depend on it instead", ArgumentKind::Flag}},
                     {},
                     Deps,
                     SuccessRule::Answer});
    table.push_back({"check",
                     kGroupInspect,
                     "Lint the registry: dependency loops, missing dependencies, hooks and init "
                     "jobs that cannot run, pause state without reason",
                     {},
                     {},
                     Check,
                     SuccessRule::Own,
                     true});
    // The format words come from kFormats, and Graph passes the chosen word on as text; a new
    // format has to be added there and be one Rendered can produce.
    table.push_back(
        {"graph",
         kGroupInspect,
         "The dependency graph in Graphviz DOT, or rendered to SVG or PNG",
         {{"--format", "Output format", ArgumentKind::Keyword, false, false, kFormats, "FORMAT"},
          {"--type",
           "Only services of these types",
           ArgumentKind::Types,
           false,
           false,
           {},
           "TYPES"},
          {"--from",
           "Only this service and what it depends on",
           ArgumentKind::Service,
           false,
           false,
           {},
           "SERVICE"},
          {"--output",
           "Write to this file instead of standard output",
           ArgumentKind::File,
           false,
           false,
           {},
           "FILE"}},
         {},
         Graph,
         SuccessRule::Own});
}

}  // namespace teskcli
