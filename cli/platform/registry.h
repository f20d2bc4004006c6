// The names of the services the registry holds, read once per command and
// only when the command needs them, and the nearest of them to a name that
// is not there.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace teskcli {

class Registry {
public:
    // Reads the names through the platform; false when the registry cannot
    // be read. Given the names a command names, each is confirmed with one
    // read of its own instead, and the listing waits until something needs
    // it: a command on a few services does not pay for the whole registry.
    // A name that does not read lists the registry at once, so that an
    // unreadable registry and an unknown name are told as before.
    bool Load(const std::vector<std::string> &named = {});

    // In the order the platform gave them; listed on first need.
    const std::vector<std::string> &Names() const;
    // Without a listing, a name reads as a service or the registry is listed.
    bool Holds(const std::string &name) const;

    // Up to `count` registered names closest to `name` in edit distance,
    // nearest first (ties by name); none when nothing is close.
    std::vector<std::string> Nearest(const std::string &name, std::size_t count = 3) const;

private:
    bool List() const;

    // Made on first need, so mutable: the listing; the names that read as
    // services before it; the listing as a set, for the first lookup after it.
    mutable std::optional<std::vector<std::string>> names_;
    mutable std::unordered_set<std::string> confirmed_;
    mutable std::optional<std::unordered_set<std::string>> listed_;
};

// The sentence that refuses a name the registry does not hold.
std::string UnknownServiceMessage(const std::string &name, const Registry &registry);

}  // namespace teskcli
