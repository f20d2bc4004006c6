#include "names/known_names.h"

#include <algorithm>
#include <set>

#include "output/platform_words.h"
#include "tesk_describe.h"

namespace teskcli {

namespace {

std::vector<std::string> Sorted(const std::vector<std::string> &names) {
    const std::set<std::string> unique(names.begin(), names.end());
    return {unique.begin(), unique.end()};
}

// The names that services hold and, where the platform describes them, its own.
Known Described(std::vector<std::string> held, int topic, const char *what) {
    const std::optional<std::vector<std::string>> described = DescribedNames(topic);
    const std::string servicesHold = std::string("the ") + what + "s that services hold";
    if (!described) {
        return {std::move(held), servicesHold};
    }
    held.insert(held.end(), described->begin(), described->end());
    return {Sorted(held), std::string("the platform's ") + what + " table and " + servicesHold};
}

}  // namespace

const std::vector<ServiceRecord> &KnownNames::Records(ReadScope scope) {
    // The scopes are ordered: a wider read holds what a narrower one does.
    if (!readScope_ || *readScope_ < scope) {
        records_ = ReadServices(registry_.Names(), scope);
        readScope_ = scope;
    }
    return records_;
}

std::vector<std::string> KnownNames::Held(std::vector<std::string> ServiceRecord::*member,
                                          ReadScope scope) {
    std::vector<std::string> held;
    for (const ServiceRecord &record : Records(scope)) {
        held.insert(held.end(), (record.*member).begin(), (record.*member).end());
    }
    return Sorted(held);
}

Known KnownNames::HeldShares() {
    return {Held(&ServiceRecord::shares, ReadScope::All), "the shares that services hold"};
}

Known KnownNames::HeldReasons() {
    return {Held(&ServiceRecord::pauseReasons, ReadScope::State),
            "the pause reasons that services hold"};
}

Known KnownNames::Shares() { return Described(HeldShares().names, TESK_DESCRIBE_SHARES, "share"); }

Known KnownNames::Volumes() {
    return Described(Held(&ServiceRecord::volumes, ReadScope::All), TESK_DESCRIBE_VOLUMES,
                     "volume");
}

std::optional<Known> KnownNames::SettingGroups() {
    const std::optional<std::vector<std::string>> groups =
        DescribedNames(TESK_DESCRIBE_SETTING_GROUPS);
    if (!groups) {
        return std::nullopt;
    }
    return Known{Sorted(*groups), "the platform's setting groups"};
}

Known KnownNames::States() {
    std::vector<std::string> words;
    for (int code = 0; code <= kHighestStatusNamed; ++code) {
        if (std::optional<std::string> word = StatusWord(code)) {
            words.push_back(*word);
        }
    }
    for (const ServiceRecord &record : Records(ReadScope::State)) {
        if (record.status) {
            words.push_back(StatusMeaning(*record.status));
        }
    }
    return {Sorted(words), "the states the platform names and the services show"};
}

std::vector<std::string> KnownNames::ShareHolders(const std::string &share) {
    std::vector<std::string> holders;
    for (const ServiceRecord &record : Records(ReadScope::All)) {
        if (std::ranges::find(record.shares, share) != record.shares.end()) {
            holders.push_back(record.name);
        }
    }
    return holders;
}

}  // namespace teskcli
