// graph: the dependency graph in DOT, or rendered by Graphviz.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string_view>
#include <unordered_map>

#include "commands/command_table.h"
#include "graph/dependency_graph.h"
#include "graph/graph_render.h"
#include "output/platform_words.h"
#include "output/value_words.h"
#include "platform/platform_list.h"
#include "platform/registry.h"
#include "platform/service_record.h"

namespace teskcli {

namespace {

// Graph compares the words, not the numbers. Any word but dot is handed to RenderWithDot as typed,
// and png alone is kept off a terminal and out of the JSON document.
constexpr Keyword kFormats[] = {{"dot", 0}, {"svg", 1}, {"png", 2}};

// Past this many services dot's layout of a registry whose services share
// dependencies takes long enough (about 20 s at 1000 services with three
// dependencies each, minutes at 2000) that the operator is told before it
// starts, and how long it took once it is done.
constexpr std::size_t kSlowGraphServices = 1000;

// Appends `text` as a DOT string, its quotes and backslashes escaped.
void AppendQuoted(std::string &dot, std::string_view text) {
    // For example, a"b\c comes out as "a\"b\\c". A line break passes through unchanged, and
    // AppendNode relies on that for its two-line label.
    dot += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            dot += '\\';
        }
        dot += c;
    }
    dot += '"';
}

// Paused and stopped are told by their constants; any other status is running only if the
// platform's word for it says so, and otherwise stays white.
const char *ColourOfStatus(int status) {
    switch (status) {
    case kStatusPaused:
        return "gold";
    case kStatusStopped:
        return "lightgrey";
    default:
        return StatusMeaning(status) == "running" ? "palegreen" : "white";
    }
}

// The fill of each status, asked of the platform's words once per status
// rather than once per service.
class FillColours {
public:
    const char *Of(const ServiceRecord &record) {
        // A record without a status is white too, and is answered before the lookup since there is
        // no key to store it under.
        if (!record.status) {
            return "white";
        }
        auto found = byStatus_.find(*record.status);
        if (found == byStatus_.end()) {
            found = byStatus_.emplace(*record.status, ColourOfStatus(*record.status)).first;
        }
        return found->second;
    }

private:
    // The values point to string literals, which outlive the map, so keeping bare pointers is
    // enough.
    std::unordered_map<int, const char *> byStatus_;
};

// The services to draw: all, those of --type, those --from reaches.
std::vector<bool> Chosen(const Invocation &given, const DependencyGraph &graph,
                         std::optional<Problem> &problem) {
    // Everything starts chosen and each option only takes services away, so --type and --from
    // together give the services that satisfy both.
    std::vector<bool> chosen(graph.Size(), true);
    if (given.Given("--type")) {
        ListOwner list;
        if (!list.Allocate() || TESKServiceListByType(given.Types("--type"), list.handle()) < 0) {
            problem = Problem{ProblemKind::Library,
                              "graph failed: the services of the types cannot be listed; the "
                              "log lines above say why."};
            // The vector returned here still marks every service; the caller has to look at
            // problem before using it.
            return chosen;
        }
        std::fill(chosen.begin(), chosen.end(), false);
        for (const std::string &name : ListNames(list.get())) {
            // A listed name that the graph does not hold has a negative index and is skipped, as
            // it would otherwise index outside the vector.
            if (const int index = graph.Index(name); index >= 0) {
                chosen[index] = true;
            }
        }
    }
    if (given.Given("--from")) {
        // Walks the dependencies with its own stack instead of recursion, so a long chain cannot
        // exhaust the call stack. The walk ignores --type: a service reached only through one of
        // another type is still kept if its own type matches.
        std::vector<bool> reached(graph.Size(), false);
        std::vector<int> pending = {graph.Index(given.One("--from"))};
        while (!pending.empty()) {
            const int at = pending.back();
            pending.pop_back();
            // A service may be pushed several times before it is popped. If A needs B and C and
            // both need D, D is pushed twice but expanded once; the same test ends the walk on a
            // loop.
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
    // The counts are taken while the text is written, so they describe what is drawn and not the
    // whole registry. An edge counted in loopEdges is counted in edges as well.
    std::string text;
    std::size_t nodes = 0;
    std::size_t edges = 0;
    std::size_t loopEdges = 0;
};

void AppendNode(std::string &dot, const ServiceRecord &record, const char *colour) {
    const bool held = !record.pauseReasons.empty();
    dot += "  ";
    AppendQuoted(dot, record.name);
    dot += " [label=";
    // The node's identity is the bare name given above; only the label carries the reasons, so
    // edges can refer to the service by name whether it is held or not.
    AppendQuoted(dot,
                 held ? record.name + "\npaused for " + Joined(record.pauseReasons) : record.name);
    dot += ", fillcolor=";
    // The colour is written without quotes, so it must be a plain word such as gold; a value like
    // #ffd700 would not parse as DOT here.
    dot += colour;
    dot += held ? ", peripheries=2];\n" : "];\n";
}

// Both names go through AppendQuoted just as in AppendNode. If the two were escaped differently,
// dot would take the edge's end for another node and draw it separately.
void AppendEdge(std::string &dot, const std::string &from, const std::string &to, bool loop) {
    dot += "  ";
    AppendQuoted(dot, from);
    dot += " -> ";
    AppendQuoted(dot, to);
    dot += loop ? " [color=red, penwidth=2, label=\"loop\"];\n" : ";\n";
}

// Position i means the same service in records, graph and chosen, so the graph must have been
// built from these very records in this order.
DotGraph MakeDot(const std::vector<ServiceRecord> &records, const DependencyGraph &graph,
                 const std::vector<bool> &chosen) {
    const std::vector<int> loopOf = graph.LoopOf();
    DotGraph made;
    std::string &dot = made.text;
    FillColours colours;
    dot +=
        "digraph services {\n  rankdir=LR;\n  node [shape=box, style=filled, "
        "fontname=\"Helvetica\"];\n";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (chosen[i]) {
            ++made.nodes;
            AppendNode(dot, records[i], colours.Of(records[i]));
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (const int to : graph.Depends(i)) {
            // Both ends must be chosen: dot creates a node for any name an edge mentions, so an
            // edge to a service left out would bring it back as an unstyled box.
            if (!chosen[i] || !chosen[to]) {
                continue;
            }
            ++made.edges;
            // An edge belongs to a loop when both ends carry the same loop number. With A and B in
            // loop 0 and C in none, A -> B is red and B -> C plain. The test for a negative number
            // keeps two services outside any loop from matching each other.
            const bool loop = loopOf[i] >= 0 && loopOf[i] == loopOf[to];
            made.loopEdges += loop ? 1 : 0;
            AppendEdge(dot, records[i].name, graph.Name(to), loop);
        }
    }
    dot += "}\n";
    return made;
}

// Written at once, not with the warnings at the end: the operator reads it
// while dot is still at work.
void SayAtOnce(const std::string &words) { std::cerr << "teskservice: " << words << std::endl; }

std::string SlowGraphWarning(std::size_t services, const std::string &format) {
    return "warning: the graph holds " + std::to_string(services) + " services, more than " +
           std::to_string(kSlowGraphServices) + ", and dot may take minutes to render it as " +
           format + "; narrow it with --type TYPES or --from SERVICE, or use --format dot.";
}

std::string DotTimeWords(std::chrono::milliseconds took) {
    std::array<char, 32> seconds{};
    // Dividing by 1000.0 keeps the fraction: 20400 ms is shown as 20.4 s.
    static_cast<void>(std::snprintf(seconds.data(), seconds.size(), "%.1f",
                                    static_cast<double>(took.count()) / 1000.0));
    return "dot took " + std::string(seconds.data()) + " s to render the graph.";
}

// The document in the format asked for, and how long dot took; a problem
// when it cannot be had.
std::optional<Problem> Rendered(const std::string &format, std::string &document,
                                std::optional<std::chrono::milliseconds> &took) {
    // The document already is DOT, so it stays as it is, and took stays empty, which makes dot_ms
    // null in the fields.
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
    // The picture goes into a string of its own because document is the input of the same call; it
    // replaces document only after success.
    std::string rendered;
    std::string failure;
    // The steady clock is unaffected by changes to the system time, and it starts after the search
    // for the program, so only the rendering is measured.
    const auto start = std::chrono::steady_clock::now();
    if (!RenderWithDot(program, format, document, rendered, failure)) {
        return Problem{ProblemKind::Library, "graph failed: Graphviz's 'dot' (" + program +
                                                 ") could not render the graph (" + failure +
                                                 "); run with --format dot and try dot by hand."};
    }
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
    document = std::move(rendered);
    return std::nullopt;
}

Outcome Graph(const Invocation &given) {
    const std::vector<ServiceRecord> records =
        ReadServices(given.Services().Names(), ReadScope::DependsAndListing);
    const DependencyGraph graph(records);
    Outcome outcome;
    const std::vector<bool> chosen = Chosen(given, graph, outcome.problem);
    if (outcome.problem) {
        return outcome;
    }
    DotGraph dot = MakeDot(records, graph, chosen);
    const std::string format = given.Given("--format") ? given.One("--format") : "dot";
    // A picture's bytes would garble the terminal they were written to.
    if (format == "png" && given.One("--output").empty() && isatty(STDOUT_FILENO) != 0) {
        // Refusing here, ahead of Rendered, saves a layout whose result could not be shown.
        outcome.problem = Problem{ProblemKind::Usage,
                                  "graph --format png writes an image, not text; give --output "
                                  "FILE or send standard output to a file or a pipe."};
        return outcome;
    }
    // An empty selection is no failure: the text is still a valid digraph without nodes, and it is
    // rendered and written like any other.
    if (dot.nodes == 0) {
        outcome.warnings.push_back({"empty-selection",
                                    "the selection of --type and --from holds no service; the "
                                    "graph is empty."});
    }
    // The chosen services count, not those of the registry, so narrowing the selection avoids the
    // warning. Exactly 1000 services is not yet slow; 1001 is.
    const bool slow = format != "dot" && dot.nodes > kSlowGraphServices;
    if (slow) {
        SayAtOnce(SlowGraphWarning(dot.nodes, format));
    }
    // Only the text is moved out; the counts in dot are still needed for the fields below.
    std::string document = std::move(dot.text);
    std::optional<std::chrono::milliseconds> took;
    // The assignment is meant: it stores the problem, if there is one, and tests it in one step.
    if ((outcome.problem = Rendered(format, document, took))) {
        return outcome;
    }
    if (slow) {
        // took is certain to hold a value here, since slow excludes the dot format and Rendered
        // sets it whenever another format succeeds.
        SayAtOnce(DotTimeWords(*took));
    }
    const std::string &output = given.One("--output");
    if (!output.empty()) {
        // Opening truncates the file, so it happens only after rendering has succeeded; a failed
        // dot run leaves an earlier picture untouched.
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        file << document;
        // The flush pushes buffered bytes out before the stream is tested, so that a write error
        // such as a full disk shows up here and not unnoticed in the destructor.
        if (!file.flush()) {
            outcome.problem =
                Problem{ProblemKind::Library, "graph failed: '" + Preview(output) +
                                                  "' cannot be written; choose a writable file."};
            return outcome;
        }
    }
    // The document is put in the fields only when it goes to standard output and is text. PNG
    // bytes do not fit a JSON string, so for them the field is null, as it is when a file was
    // written.
    outcome.fields.Set("format", format)
        .Set("nodes", dot.nodes)
        .Set("edges", dot.edges)
        .Set("loop_edges", dot.loopEdges)
        .Set("dot_ms", took ? Json(static_cast<std::int64_t>(took->count())) : Json())
        .Set("output", output.empty() ? Json() : Json(output))
        .Set("document", output.empty() && format != "png" ? Json(document) : Json());
    // Moved last, because the fields above take their content from document.
    if (output.empty()) {
        outcome.raw = std::move(document);
    }
    return outcome;
}

}  // namespace

void AppendGraphCommands(std::vector<Command> &table) {
    // The option names must match the strings Graph and Chosen ask for. The default format is set
    // in Graph, not in this table.
    table.push_back({.path = "graph",
                     .group = kGroupInspect,
                     .help = "The dependency graph in Graphviz DOT, or rendered to SVG or PNG",
                     .arguments = {{.name = "--format",
                                    .help = "Output format",
                                    .kind = ArgumentKind::Keyword,
                                    .words = kFormats,
                                    .valueName = "FORMAT"},
                                   {.name = "--type",
                                    .help = "Only services of these types",
                                    .kind = ArgumentKind::Types,
                                    .valueName = "TYPES"},
                                   {.name = "--from",
                                    .help = "Only this service and what it depends on",
                                    .kind = ArgumentKind::Service,
                                    .valueName = "SERVICE"},
                                   {.name = "--output",
                                    .help = "Write to this file instead of standard output",
                                    .kind = ArgumentKind::File,
                                    .valueName = "FILE"}},
                     .run = Graph,
                     .success = SuccessRule::Own});
}

}  // namespace teskcli
