// The names of the services the registry holds, read once per command, and
// the nearest of them to a name that is not there.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace teskcli {

class Registry {
public:
    // Reads the names through the platform; false when the registry cannot
    // be read.
    bool Load();

    // In the order the platform gave them.
    const std::vector<std::string> &Names() const { return names_; }
    bool Holds(const std::string &name) const { return known_.contains(name); }

    // Up to `count` registered names closest to `name` in edit distance,
    // nearest first (ties by name); none when nothing is close.
    std::vector<std::string> Nearest(const std::string &name, std::size_t count = 3) const;

private:
    std::vector<std::string> names_;
    std::unordered_set<std::string> known_;
};

// The sentence that refuses a name the registry does not hold.
std::string UnknownServiceMessage(const std::string &name, const Registry &registry);

}  // namespace teskcli
