// The builders that script the double: a failure rule of a C function, and
// a service of the registry.
#include <string>
#include <utility>

#include "double_state.h"

namespace teskdouble {

using detail::Locked;
using detail::State;

namespace detail {

// Adds the name to state.order and to the map in one step, and only when the map lacks it, so
// order holds a name added here once and keeps the sequence in which names were first scripted.
// TLIBServiceEnum lists that sequence.
ServiceState &ServiceOrAdd(State &state, const std::string &name) {
    auto found = state.services.find(name);
    if (found == state.services.end()) {
        state.order.push_back(name);
        found = state.services.emplace(name, ServiceState{}).first;
        found->second.name = name;
    }
    return found->second;
}

}  // namespace detail

namespace {

// Edits the builder's rule; one cleared since is a misuse of the builder.
template <typename F>
void EditRule(int id, const char *step, F &&edit) {
    // The rule is looked up by id at each builder step, because it may have been cleared between
    // two steps of one chain. In that case the step edits nothing and leaves a misuse behind, and
    // the chain still goes on.
    Locked([&](State &state) {
        detail::Rule *rule = detail::RuleWithId(state, id);
        if (rule == nullptr) {
            detail::AddMisuse(
                state, std::string("FailureBuilder::") + step + " of a rule that was cleared");
            return;
        }
        edit(*rule);
    });
}

// Creates the service on its first edit, so one builder step is enough to make a name known to
// FindService.
template <typename F>
void EditService(const std::string &name, F &&edit) {
    Locked([&](State &state) { edit(detail::ServiceOrAdd(state, name)); });
}

}  // namespace

// ---- FailureBuilder ------------------------------------------------------

FailureBuilder &FailureBuilder::OnCall(int n) {
    EditRule(ruleId_, "OnCall", [&](detail::Rule &rule) { rule.onlyCall = n; });
    return *this;
}

FailureBuilder &FailureBuilder::Times(int times) {
    EditRule(ruleId_, "Times", [&](detail::Rule &rule) { rule.timesLeft = times; });
    return *this;
}

FailureBuilder &FailureBuilder::WithArg(int index, const std::string &text) {
    // Filters add up: each call appends another, whereas most other steps overwrite what an
    // earlier call set.
    EditRule(ruleId_, "WithArg",
             [&](detail::Rule &rule) { rule.argFilters.emplace_back(index, text); });
    return *this;
}

FailureBuilder &FailureBuilder::WithArg(int index, int value) {
    // Numbers are filtered as text, so WithArg(1, 42) stores the same filter as WithArg(1, "42").
    return WithArg(index, std::to_string(value));
}

FailureBuilder &FailureBuilder::Returns(int value) {
    EditRule(ruleId_, "Returns", [&](detail::Rule &rule) { rule.result = value; });
    return *this;
}

FailureBuilder &FailureBuilder::WritesText(const std::string &text) {
    EditRule(ruleId_, "WritesText", [&](detail::Rule &rule) { rule.text = text; });
    return *this;
}

FailureBuilder &FailureBuilder::WritesInt(int value) {
    EditRule(ruleId_, "WritesInt", [&](detail::Rule &rule) { rule.intValue = value; });
    return *this;
}

FailureBuilder &FailureBuilder::Appends(std::vector<std::string> entries) {
    EditRule(ruleId_, "Appends", [&](detail::Rule &rule) { rule.appends = std::move(entries); });
    return *this;
}

FailureBuilder &FailureBuilder::ErrorCode(int code, const std::string &file, int line) {
    EditRule(ruleId_, "ErrorCode", [&](detail::Rule &rule) {
        // ErrorCode turns recording on and WithoutError turns it off, so the later of the two in a
        // chain decides.
        rule.recordError = true;
        rule.errorCode = code;
        rule.errorFile = file;
        rule.errorLine = line;
    });
    return *this;
}

FailureBuilder &FailureBuilder::WithoutError() {
    // Clears only the switch; a code, file and line set earlier stay in the rule.
    EditRule(ruleId_, "WithoutError", [&](detail::Rule &rule) { rule.recordError = false; });
    return *this;
}

FailureBuilder &FailureBuilder::CallingThrough() {
    EditRule(ruleId_, "CallingThrough", [&](detail::Rule &rule) { rule.callThrough = true; });
    return *this;
}

FailureBuilder &FailureBuilder::Runs(std::function<void()> action) {
    EditRule(ruleId_, "Runs", [&](detail::Rule &rule) { rule.action = std::move(action); });
    return *this;
}

// ---- ServiceBuilder ------------------------------------------------------

ServiceBuilder &ServiceBuilder::Supported(bool supported) {
    EditService(name_, [&](ServiceState &service) { service.supported = supported; });
    return *this;
}

ServiceBuilder &ServiceBuilder::Set(const std::string &key, const std::string &value) {
    // Adds the key or replaces its value. A key set to empty text still counts as present:
    // TLIBServicecfgStrGet returns 1 for it, but 0 for a key that was never set.
    EditService(name_, [&](ServiceState &service) { service.values[key] = value; });
    return *this;
}

ServiceBuilder &ServiceBuilder::Status(int status) {
    EditService(name_, [&](ServiceState &service) { service.status = status; });
    return *this;
}

ServiceBuilder &ServiceBuilder::RunKey(int runKey) {
    EditService(name_, [&](ServiceState &service) { service.runKey = runKey; });
    return *this;
}

ServiceBuilder &ServiceBuilder::List(int category, std::vector<std::string> entries) {
    // Replaces the whole list of the category and leaves the threads' read records alone. A thread
    // that read the list before therefore sees it as changed, and its next TLIBServicecfgInfoSet
    // with other entries fails with kErrListChanged, which lets a test play a concurrent writer.
    EditService(name_,
                [&](ServiceState &service) { service.lists[category] = std::move(entries); });
    return *this;
}

ServiceBuilder &ServiceBuilder::Hook(int action, const std::string &hook) {
    // One hook per action: a second call for the same action replaces the first.
    EditService(name_, [&](ServiceState &service) { service.hooks[action] = hook; });
    return *this;
}

}  // namespace teskdouble
