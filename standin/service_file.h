// Service files of the registry: an INI document whose [service],
// [attributes], [hooks] and list sections make up one service's record.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codes.h"
#include "ini_document.h"

namespace tesk::standin {

// A service or init job name that stays inside its folder: 1 to 255 bytes, no
// '/', no control character, not beginning with '.' (which also rules out "."
// and "..", and keeps the registry's own dot files apart from services).
bool IsSafeName(std::string_view name);

struct ServiceRecord {
    bool supported = true;
    int status = kStatusUnknown;
    int runKey = kRunKeyEnabled;
    bool overridden = false;
    std::map<std::string, std::string, std::less<>> attributes;
    std::map<int, std::string> hooks;  // action code -> program
    std::vector<std::string> volumes;
    std::vector<std::string> shares;
    std::vector<std::string> upstartJobs;
    std::vector<std::string> pauseReasons;
    std::vector<std::string> depends;

    // The list of a configuration category, or nullptr for an unknown one.
    const std::vector<std::string> *List(int category) const;
};

struct ServiceFile {
    IniDocument document;
    ServiceRecord record;
};

Parsed<ServiceFile> ParseServiceFile(std::string_view text);

// Every configuration category that has a list, in one fixed order.
std::span<const int> ListCategories();

// The section that holds a configuration category's list ("share"), or
// nullptr for an unknown category.
const char *ListSectionName(int category);

// A list entry that reads back as itself: not empty, no control character, no
// blank at either end, not beginning with '#' or '['.
bool IsStorableListEntry(std::string_view entry);
// Why the entry would not read back as itself, in words; nullptr when it would.
const char *ListEntryFault(std::string_view entry);

// Sets `key = value` in the [service] section, keeping every other line.
void SetServiceValue(IniDocument &document, std::string_view key, std::string_view value);
// Replaces the entries of a list section, keeping its comments.
void SetServiceList(IniDocument &document, std::string_view section,
                    const std::vector<std::string> &entries);

}  // namespace tesk::standin
