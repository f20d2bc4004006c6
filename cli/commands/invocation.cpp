/*
 * Looks up checked arguments by name without adding entries to the maps, so a name that was not
 * given yields an empty list, an empty string, false, -1 or 0. Find is the one way into the
 * values: All, Word and Types call it, and One builds on All.
 */
#include "commands/invocation.h"

namespace teskcli {

const GivenValue *Invocation::Find(const std::string &name) const {
    const auto found = values_.find(name);
    return found != values_.end() ? &found->second : nullptr;
}

const std::vector<std::string> &Invocation::All(const std::string &name) const {
    // Static, so the reference returned for a missing argument stays valid after the call.
    static const std::vector<std::string> none;
    const GivenValue *value = Find(name);
    return value != nullptr ? value->texts : none;
}

const std::string &Invocation::One(const std::string &name) const {
    static const std::string empty;
    const std::vector<std::string> &texts = All(name);
    return texts.empty() ? empty : texts.front();
}

bool Invocation::Flag(const std::string &name) const {
    const auto found = flags_.find(name);
    return found != flags_.end() && found->second;
}

int Invocation::Word(const std::string &name) const {
    const GivenValue *value = Find(name);
    // An entry without texts counts as not given, whatever number it holds.
    return value != nullptr && !value->texts.empty() ? value->word : -1;
}

unsigned int Invocation::Types(const std::string &name) const {
    const GivenValue *value = Find(name);
    return value != nullptr && !value->texts.empty() ? value->types : 0;
}

}  // namespace teskcli
