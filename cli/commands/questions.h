// The eleven attribute predicates of the library, by the key the registry
// stores each flag under.
#pragma once

#include <string>

namespace teskcli {

struct Question {
    const char *command;
    const char *key;
    int (*ask)(const char *) noexcept;
    const char *function;
    const char *help;
};

// In the order of the header; the first seven are the flags behind the type bits.
extern const Question kQuestions[11];

struct FlagAnswer {
    const char *key;
    bool set;
};

inline FlagAnswer Ask(const Question &question, const std::string &service) {
    return {question.key, question.ask(service.c_str()) != 0};
}

}  // namespace teskcli
