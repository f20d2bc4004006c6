// What check finds in the registry and around it, each finding with a stable
// code: the registry's own (loops, missing dependencies, programs that cannot
// run, pause state without reason) and what the platform judges beside it
// (skip lists, shares, the package tool, start-up scripts, settings).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "graph/dependency_graph.h"
#include "output/json.h"
#include "platform/registry.h"
#include "platform/service_record.h"

namespace teskcli {

struct Finding {
    const char *code;
    std::string message;
    std::vector<std::string> services;
};

// The registry read for its findings. The package tool and the start-up
// scripts are judged first: they are findings only where the registry holds
// an add-on package, so each service is asked whether it is one, as it is
// read, only when one of them cannot run.
struct FindingsRead {
    std::vector<Finding> addOnFaults;
    std::vector<ServiceRecord> records;
    // Whether the platform told if the package tool and start-up scripts can run.
    bool addOnProgramsJudged = true;
};
FindingsRead ReadForFindings(const std::vector<std::string> &names);

// What check could not judge because the platform does not tell it, each
// named once, in the order met ("whether hooks and init jobs can run").
class NotJudged {
public:
    void Add(const char *what);
    // The warning that names them; none when everything was judged.
    std::optional<Warning> AsWarning() const;

private:
    std::vector<std::string> what_;
};

// Every finding, the registry's first; what could not be judged goes to
// `notJudged`.
std::vector<Finding> RegistryFindings(const Registry &registry, const FindingsRead &read,
                                      NotJudged &notJudged);

// The package tool and start-up scripts that cannot run, whatever the
// registry holds; `judged` is false when the platform cannot tell of one.
std::vector<Finding> AddOnProgramFaults(bool &judged);

// The findings beyond the registry's own files.
void AddPlatformFindings(const Registry &registry, const FindingsRead &read,
                         std::vector<Finding> &findings, NotJudged &notJudged);

Json FindingsJson(const std::vector<Finding> &findings);

// One service as show gives it: its JSON object and its plain lines; a
// service whose state cannot be read is added to `unreadable`.
Json ServiceFacts(const std::string &name, const DependencyGraph &graph,
                  std::vector<std::string> &lines, std::vector<std::string> &unreadable);

}  // namespace teskcli
