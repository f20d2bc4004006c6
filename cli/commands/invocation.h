// The values of one command line, by argument name, as the parser checked
// them: each keyword's number and each type list's mask are worked out once,
// when the argument is checked, and read from here by the command.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace teskcli {

class Registry;

// One argument as given and checked.
struct GivenValue {
    std::vector<std::string> texts;  // in the order given
    int word = -1;                   // a keyword's number
    unsigned int types = 0;          // a type list's mask
};

class Invocation {
public:
    // Where the parser puts an argument's value and a flag: each lives as
    // long as the Invocation, at one place.
    GivenValue &Value(const std::string &name) { return values_[name]; }
    bool &FlagSlot(const std::string &name) { return flags_[name]; }
    // The registry read before the command runs.
    void UseRegistry(const Registry &registry) { registry_ = &registry; }
    // The form the runner prints in, so that a command makes only what that
    // form shows (--json reads fields, plain output lines).
    void UseJsonOutput(bool json) { json_ = json; }

    const std::vector<std::string> &All(const std::string &name) const;
    // The single value, or "" when the argument was not given.
    const std::string &One(const std::string &name) const;
    bool Given(const std::string &name) const { return !All(name).empty(); }
    bool Flag(const std::string &name) const;
    // The number of a keyword argument (-1 when it was not given); the type
    // mask of a type list (0 when it was not given).
    int Word(const std::string &name) const;
    unsigned int Types(const std::string &name) const;
    // The registry read before the command ran (never null for a command
    // that reads it).
    const Registry &Services() const { return *registry_; }
    bool JsonOutput() const { return json_; }

private:
    const GivenValue *Find(const std::string &name) const;

    std::map<std::string, GivenValue> values_;
    std::map<std::string, bool> flags_;
    const Registry *registry_ = nullptr;
    bool json_ = false;
};

}  // namespace teskcli
