// The names the platform knows beyond services, for checking and completing
// what an operator types: shares, volumes and setting groups as the platform
// describes them where it can, and the shares, volumes and pause reasons
// that services hold, each kind read at most once per command. Whether one
// name is known is asked without reading every service where the platform's
// own answers can tell.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace teskcli {

// Names and, for messages, what they were taken from.
struct Known {
    std::vector<std::string> names;  // sorted, each once
    std::string source;              // "the platform's share table and the shares services hold"
};

class KnownNames {
public:
    explicit KnownNames(const Registry &registry) : registry_(registry) {}

    // Described or held by a service: a share that services still hold
    // after it went from the platform's table must stay reachable.
    Known Shares();
    Known Volumes();  // mount paths
    // None when the platform cannot tell its groups.
    static std::optional<Known> SettingGroups();

    // The status words the platform and the library give, and those the
    // services show now (a code the platform does not name included).
    Known States();

    Known HeldShares();
    Known HeldReasons();
    // The services whose share list holds `share`, in registry order.
    std::vector<std::string> ShareHolders(const std::string &share);

    // Whether Shares() (Volumes(), States()) holds `name`: the platform's
    // table first, then the services until one holds it; the statuses only
    // for a word that the platform does not name.
    bool KnowsShare(const std::string &name);
    bool KnowsVolume(const std::string &name);
    bool KnowsState(const std::string &word);
    // Whether HeldShares() (HeldReasons()) holds `name`, the search ending
    // at the first service that does.
    bool HoldsShare(const std::string &name);
    bool HoldsReason(const std::string &name);

private:
    // The entries of every service's list of `category`, sorted, each once.
    const std::vector<std::string> &HeldNames(int category);
    bool AnyHolds(int category, const std::string &name);
    bool KnowsResource(int category, int topic, const std::string &name);

    const Registry &registry_;
    std::map<int, std::vector<std::string>> held_;
    std::optional<Known> states_;
};

}  // namespace teskcli
