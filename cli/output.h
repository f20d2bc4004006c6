// What the tool prints on standard output: plain lines, or one JSON object
// per command with --json.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskcli {

// One attribute flag of a service, by the key the registry stores it under.
struct FlagAnswer {
    const char *key;
    bool set;
};

class Output {
public:
    explicit Output(bool json) : json_(json) {}

    // "yes" or "no"; {"service": S, "flag": KEY, "set": B}.
    void Flag(const std::string &service, const FlagAnswer &answer) const;
    // "KEY yes|no" per flag; {"service": S, "flags": {KEY: B, ...}}.
    void Flags(const std::string &service, const std::vector<FlagAnswer> &answers) const;
    // One name per line, on success only; {"result": R, "services": [...]} always.
    void Services(int result, bool succeeded, const std::vector<std::string> &names) const;
    // Nothing; {"result": R}.
    void Result(int result) const;

private:
    bool json_;
};

// A JSON string literal of the text: quotes, backslashes and control
// characters escaped, everything else as it is.
std::string JsonString(std::string_view text);

}  // namespace teskcli
