// facts: the registry's whole state in one call, for automation: every
// service as show gives it, and the findings of check.
#include "commands/command_table.h"
#include "platform/registry_findings.h"

namespace teskcli {

namespace {

Outcome Facts(const Invocation &given) {
    // One read supplies both the graph and the findings, so the services shown and the problems
    // reported rest on the same records.
    const FindingsRead read = ReadForFindings(given.Services().Names());
    const DependencyGraph graph(read.records);
    Outcome outcome;
    Json services = Json(Json::Array{});
    std::vector<std::string> unreadable;
    // Each call appends the service's text to outcome.lines and returns its JSON. It can also add
    // to unreadable, which is why the warnings and the problem below wait until this loop has
    // ended.
    for (const std::string &name : given.Services().Names()) {
        services.Push(ServiceFacts(name, graph, outcome.lines, unreadable));
    }
    NotJudged notJudged;
    const std::vector<Finding> findings = RegistryFindings(given.Services(), read, notJudged);
    if (std::optional<Warning> warning = notJudged.AsWarning()) {
        outcome.warnings.push_back(std::move(*warning));
    }
    // The heading appears only when there is something under it; the JSON findings field is set
    // either way, so automation can count on the key.
    if (!findings.empty()) {
        outcome.lines.emplace_back();
        outcome.lines.emplace_back("Findings:");
    }
    for (const Finding &finding : findings) {
        outcome.lines.push_back("  " + std::string(finding.code) + ": " + finding.message);
    }
    outcome.fields.Set("services", services).Set("findings", FindingsJson(findings));
    for (const std::string &name : unreadable) {
        outcome.warnings.push_back(
            {"unreadable-service", "the platform cannot read the state of " + name +
                                       "; what is shown for it may be defaults"});
    }
    // One unreadable service is enough to make the outcome a problem, but the lines and fields are
    // already filled by now. They still reach the caller because the table entry below sets
    // printOnFailure; without it a single bad service would hide the state of the others.
    if (!unreadable.empty()) {
        outcome.problem = Problem{
            ProblemKind::Unreadable,
            "facts: the platform cannot read the state of " + std::to_string(unreadable.size()) +
                " service(s) (named in the warnings), so what is shown for them may be "
                "defaults; run 'teskservice check' for the findings and mend their "
                "files."};
    }
    return outcome;
}

}  // namespace

void AppendFactsCommands(std::vector<Command> &table) {
    table.push_back({.path = "facts",
                     .group = kGroupInspect,
                     .help = "The registry's whole state in one call: every service as show "
                             "gives it, and check's findings (findings do not fail it)",
                     .run = Facts,
                     .success = SuccessRule::Answer,
                     .printOnFailure = true});
}

}  // namespace teskcli
