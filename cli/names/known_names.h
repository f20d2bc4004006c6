// The names the platform knows beyond services, for checking and completing
// what an operator types: shares, volumes and setting groups as the platform
// describes them where it can, and the shares, volumes and pause reasons
// that services hold, read at most once per command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/service_record.h"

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

private:
    const std::vector<ServiceRecord> &Records(ReadScope scope);
    std::vector<std::string> Held(std::vector<std::string> ServiceRecord::*member, ReadScope scope);

    const Registry &registry_;
    std::vector<ServiceRecord> records_;
    std::optional<ReadScope> readScope_;
};

}  // namespace teskcli
