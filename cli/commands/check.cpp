// check: the registry's findings, each with a stable code.
#include <algorithm>
#include <unordered_map>

#include "commands/command_table.h"
#include "graph/dependency_graph.h"
#include "output/platform_words.h"
#include "output/value_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "platform/registry_findings.h"
#include "platform/service_record.h"

namespace teskcli {

namespace {

// Repeats the first member at the end to close the circle: members a and b give "a -> b -> a". The
// loop must not be empty, because front() is read.
std::string LoopText(const DependencyGraph &graph, const std::vector<int> &loop) {
    std::string text;
    for (const int member : loop) {
        text += graph.Name(member) + " -> ";
    }
    return text + graph.Name(loop.front());
}

// The state of each distinct program, judged once: many services share one
// hook or init job.
class ProgramStates {
public:
    const std::optional<std::string> &OfHook(const std::string &program) {
        return Judged(hooks_, program, HookState);
    }
    const std::optional<std::string> &OfInitJob(const std::string &job) {
        return Judged(jobs_, job, InitJobState);
    }

private:
    using States = std::unordered_map<std::string, std::optional<std::string>>;
    // An empty answer is stored too, so a program that cannot be judged is not asked about again.
    // The returned reference stays valid while more programs are added, since an unordered_map
    // does not move its elements when it grows.
    static const std::optional<std::string> &Judged(
        States &states, const std::string &program,
        std::optional<std::string> (*judge)(const std::string &)) {
        auto found = states.find(program);
        if (found == states.end()) {
            found = states.emplace(program, judge(program)).first;
        }
        return found->second;
    }

    // Two maps, because the same path may be used as a hook and as an init job, and each use has
    // its own judge.
    States hooks_;
    States jobs_;
};

// Shared by hooks and init jobs, so that NotJudged::Add folds both into a single entry of the
// warning.
constexpr const char *kProgramsNotJudged = "whether hooks and init jobs can run";

void CheckPrograms(const ServiceRecord &record, ProgramStates &states,
                   std::vector<Finding> &findings, NotJudged &notJudged) {
    for (const Hook &hook : record.hooks) {
        const std::optional<std::string> &state = states.OfHook(hook.program);
        // No state means the question stays open: it goes into the warning and makes no finding,
        // so it does not by itself make check fail.
        if (!state) {
            notJudged.Add(kProgramsNotJudged);
        } else if (*state != "runnable") {
            // Only the exact word "missing" selects the missing code. Another state other than
            // "runnable" gets the not-runnable code, and its word still reaches the reader through
            // the message.
            findings.push_back(
                {*state == "missing" ? "missing-hook" : "hook-not-runnable",
                 record.name + ": the " + hook.action + " hook '" + hook.program + "' is " + *state,
                 {record.name}});
        }
    }
    for (const std::string &job : record.initJobs) {
        const std::optional<std::string> &state = states.OfInitJob(job);
        if (!state) {
            notJudged.Add(kProgramsNotJudged);
        } else if (*state != "runnable") {
            findings.push_back({*state == "missing" ? "missing-init-job" : "init-job-not-runnable",
                                record.name + ": the init job '" + job + "' is " + *state,
                                {record.name}});
        }
    }
}

void CheckPause(const ServiceRecord &record, std::vector<Finding> &findings) {
    // Must come first: the tests below read the status, which may not be dereferenced when empty.
    // An unreadable service therefore gets this one finding and no others about its pause.
    if (!record.status) {
        findings.push_back({"unreadable-service",
                            record.name + ": the platform cannot read its status; its file may "
                                          "be malformed",
                            {record.name}});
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
    // Independent of the two tests above. A paused service with this run key and no reasons gets
    // both paused-no-reason and held-paused-no-reason.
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

Outcome Check(const Invocation &given) {
    const FindingsRead read = ReadForFindings(given.Services().Names());
    const std::vector<ServiceRecord> &records = read.records;
    NotJudged notJudged;
    // Fills notJudged as it goes, so the warning below can be built only after this call.
    const std::vector<Finding> findings = RegistryFindings(given.Services(), read, notJudged);
    Outcome outcome;
    if (std::optional<Warning> warning = notJudged.AsWarning()) {
        outcome.warnings.push_back(std::move(*warning));
    }
    if (given.JsonOutput()) {
        // The "services" member counts the records read, not the services with findings.
        outcome.fields.Set("services", records.size()).Set("findings", FindingsJson(findings));
    } else {
        outcome.lines.reserve(findings.size());
        for (const Finding &finding : findings) {
            outcome.lines.push_back(std::string(finding.code) + ": " + finding.message);
        }
    }
    // Findings alone set the problem; when there is only a not-judged warning, the outcome carries
    // no problem.
    if (!findings.empty()) {
        outcome.problem = Problem{ProblemKind::Findings,
                                  "check found " + std::to_string(findings.size()) +
                                      (findings.size() == 1 ? " thing" : " things") +
                                      " to look at in the registry; each finding names the "
                                      "services concerned."};
    }
    return outcome;
}

}  // namespace

// Compares by text and keeps the order of first mention, so a gap met in many services is named
// once.
void NotJudged::Add(const char *what) {
    if (std::find(what_.begin(), what_.end(), what) == what_.end()) {
        what_.emplace_back(what);
    }
}

std::optional<Warning> NotJudged::AsWarning() const {
    if (what_.empty()) {
        return std::nullopt;
    }
    std::string message = "check could not judge ";
    for (std::size_t i = 0; i < what_.size(); ++i) {
        // Three entries a, b and c read "a, b or c": the first gets no separator, the last gets "
        // or ". The test for the first entry comes before the one for the last, so a single entry
        // stands without "or".
        message += (i == 0 ? "" : i + 1 == what_.size() ? " or " : ", ") + what_[i];
    }
    message += ": only the platform can tell, and it does not say; look at these by hand";
    return Warning{"not-judged", std::move(message)};
}

FindingsRead ReadForFindings(const std::vector<std::string> &names) {
    FindingsRead read;
    // Has to run before the services are read, because the read scope depends on whether it found
    // faults. It also sets addOnProgramsJudged in the same result.
    read.addOnFaults = AddOnProgramFaults(read.addOnProgramsJudged);
    read.records = ReadServices(
        names, read.addOnFaults.empty() ? ReadScope::Findings : ReadScope::FindingsAndPackage);
    return read;
}

// Findings come in a fixed order: loops, then for each record its missing dependencies, programs
// and pause state, and last what AddPlatformFindings adds.
std::vector<Finding> RegistryFindings(const Registry &registry, const FindingsRead &read,
                                      NotJudged &notJudged) {
    const std::vector<ServiceRecord> &records = read.records;
    const DependencyGraph graph(records);
    std::vector<Finding> findings;
    // One cache for the whole run; made anew for each record, it would judge shared programs
    // again.
    ProgramStates states;
    for (const std::vector<int> &loop : graph.Loops()) {
        std::vector<std::string> members;
        members.reserve(loop.size());
        for (const int member : loop) {
            members.push_back(graph.Name(member));
        }
        findings.push_back({"loop",
                            "dependency loop: " + LoopText(graph, loop) +
                                "; the start order of these services is not defined",
                            members});
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The graph is built from these same records, so index i means the same service in both.
        for (const std::string &missing : graph.Missing(i)) {
            findings.push_back({"missing-dependency",
                                records[i].name + ": depends on '" + missing +
                                    "', which the registry does not hold",
                                {records[i].name, missing}});
        }
        CheckPrograms(records[i], states, findings, notJudged);
        CheckPause(records[i], findings);
    }
    AddPlatformFindings(registry, read, findings, notJudged);
    return findings;
}

Json FindingsJson(const std::vector<Finding> &findings) {
    // Starts as an array, so a registry without findings still gives a list.
    Json list = Json(Json::Array{});
    for (const Finding &finding : findings) {
        list.Push(Json::Object()
                      .Set("code", finding.code)
                      .Set("message", finding.message)
                      .Set("services", Json(finding.services)));
    }
    return list;
}

// Own leaves the verdict to the problem Check sets, as there is no library code to judge. Without
// printOnFailure the plain lines would be lost just when there are findings.
void AppendCheckCommands(std::vector<Command> &table) {
    table.push_back({.path = "check",
                     .group = kGroupInspect,
                     .help = "Lint the registry: dependency loops, missing dependencies, hooks "
                             "and init jobs that cannot run, pause state without reason",
                     .run = Check,
                     .success = SuccessRule::Own,
                     .printOnFailure = true});
}

}  // namespace teskcli
