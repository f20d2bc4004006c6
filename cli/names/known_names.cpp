/*
 * Gathers the names an operator may type, from the platform's descriptions and from what services
 * hold, and answers whether one name is known. Full lists go through HeldNames() and States(),
 * which keep their results in the object for later calls. The yes-or-no questions try cheaper
 * sources first and use a kept list when there is one. Lists are sorted without duplicates before
 * they are handed out, which the binary search in Holds() depends on.
 */
#include "names/known_names.h"

#include <algorithm>
#include <set>

#include "output/platform_words.h"
#include "platform/service_record.h"
#include "tesk_describe.h"
#include "teskcore.h"

namespace teskcli {

namespace {

std::vector<std::string> Sorted(const std::vector<std::string> &names) {
    const std::set<std::string> unique(names.begin(), names.end());
    return {unique.begin(), unique.end()};
}

bool Holds(const std::vector<std::string> &sorted, const std::string &name) {
    return std::ranges::binary_search(sorted, name);
}

// The names that services hold and, where the platform describes them, its own.
Known Described(std::vector<std::string> held, int topic, const char *what) {
    // Without a description the held names stand alone, and the source text says so, to keep
    // messages true to what was consulted.
    const std::optional<std::vector<std::string>> described = DescribedNames(topic);
    const std::string servicesHold = std::string("the ") + what + "s that services hold";
    if (!described) {
        return {std::move(held), servicesHold};
    }
    held.insert(held.end(), described->begin(), described->end());
    // Sorted again, since the appended names break the order and may repeat held ones.
    return {Sorted(held), std::string("the platform's ") + what + " table and " + servicesHold};
}

// The status words of the platform's codes.
std::vector<std::string> NamedStates() {
    std::vector<std::string> words;
    for (int code = 0; code <= kHighestStatusNamed; ++code) {
        // A code without a word is skipped, so gaps in the range do no harm.
        if (std::optional<std::string> word = StatusWord(code)) {
            words.push_back(*word);
        }
    }
    return words;
}

}  // namespace

// Reads the lists of all services on the first call for a category and keeps the result, even an
// empty one. The returned reference stays valid when other categories are added, because a
// std::map does not move its entries.
const std::vector<std::string> &KnownNames::HeldNames(int category) {
    auto found = held_.find(category);
    if (found == held_.end()) {
        std::vector<std::string> held;
        for (const std::vector<std::string> &list : ReadLists(registry_.Names(), category)) {
            held.insert(held.end(), list.begin(), list.end());
        }
        found = held_.emplace(category, Sorted(held)).first;
    }
    return found->second;
}

// A list already read answers; otherwise each service is asked until one holds it.
bool KnownNames::AnyHolds(int category, const std::string &name) {
    if (const auto read = held_.find(category); read != held_.end()) {
        return Holds(read->second, name);
    }
    // The outcome is not kept in held_: the search may stop early, and a partial list there would
    // pass for a complete one.
    return AnyService(registry_.Names(), [&](const std::string &service) {
        return ListHolds(service, category, name);
    });
}

bool KnownNames::KnowsResource(int category, int topic, const std::string &name) {
    const std::optional<std::vector<std::string>> described = DescribedNames(topic);
    // A plain search, as the described names are not sorted here. The services are asked only if
    // it finds nothing.
    return (described && std::ranges::find(*described, name) != described->end()) ||
           AnyHolds(category, name);
}

Known KnownNames::HeldShares() {
    return {HeldNames(TLIB_SERVICECFG_SHARE), "the shares that services hold"};
}

Known KnownNames::HeldReasons() {
    return {HeldNames(TLIB_SERVICECFG_PAUSE_REASON), "the pause reasons that services hold"};
}

Known KnownNames::Shares() {
    // The kept list is copied into the parameter, so adding the platform's names leaves held_
    // untouched.
    return Described(HeldNames(TLIB_SERVICECFG_SHARE), TESK_DESCRIBE_SHARES, "share");
}

Known KnownNames::Volumes() {
    return Described(HeldNames(TLIB_SERVICECFG_VOLUME), TESK_DESCRIBE_VOLUMES, "volume");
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
    if (!states_) {
        std::vector<std::string> words = NamedStates();
        for (const std::optional<int> &status : ReadStatuses(registry_.Names())) {
            // A service whose status is absent adds no word.
            if (status) {
                words.push_back(StatusMeaning(*status));
            }
        }
        // Kept from the first call on, so a later change of a service's status does not show in
        // this object.
        states_ = Known{Sorted(words), "the states the platform names and the services show"};
    }
    return *states_;
}

std::vector<std::string> KnownNames::ShareHolders(const std::string &share) {
    return ServicesListing(registry_.Names(), TLIB_SERVICECFG_SHARE, share);
}

bool KnownNames::KnowsShare(const std::string &name) {
    return KnowsResource(TLIB_SERVICECFG_SHARE, TESK_DESCRIBE_SHARES, name);
}

bool KnownNames::KnowsVolume(const std::string &name) {
    return KnowsResource(TLIB_SERVICECFG_VOLUME, TESK_DESCRIBE_VOLUMES, name);
}

bool KnownNames::KnowsState(const std::string &word) {
    const std::vector<std::string> named = NamedStates();
    // The platform's own words are tried first, because States() may have to read the status of
    // all services.
    return std::ranges::find(named, word) != named.end() || Holds(States().names, word);
}

bool KnownNames::HoldsShare(const std::string &name) {
    return AnyHolds(TLIB_SERVICECFG_SHARE, name);
}

bool KnownNames::HoldsReason(const std::string &name) {
    return AnyHolds(TLIB_SERVICECFG_PAUSE_REASON, name);
}

}  // namespace teskcli
