// A service's record as the cache keeps it: every string of it in one arena,
// found by offsets, so that a cached registry of 100,000 services costs a few
// hundred bytes a service rather than a map or vector per list and key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service_file.h"

namespace tesk::standin {

// A record's parts as views into the text or record they come from, in the
// order the compact form keeps them: attributes by key, hooks by action,
// list entries in the order of their file with their category's place in
// ListCategories().
struct RecordViews {
    bool supported = true;
    bool overridden = false;
    int status = kStatusUnknown;
    int runKey = kRunKeyEnabled;
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::vector<std::pair<int, std::string_view>> hooks;
    std::vector<std::pair<std::size_t, std::string_view>> listEntries;
};

class CompactRecord {
public:
    explicit CompactRecord(const ServiceRecord &record);
    explicit CompactRecord(const RecordViews &views);

    bool supported() const { return supported_; }
    bool overridden() const { return overridden_; }
    int status() const { return status_; }
    int runKey() const { return runKey_; }

    // The value of an attribute, nullopt when the service has no such key.
    // Every view of the record ends in a NUL, so its data() is a C string.
    std::optional<std::string_view> Attribute(std::string_view key) const;
    // The program of an action's hook, nullopt when the service has none.
    std::optional<std::string_view> Hook(int action) const;
    // The entries of a category's list in order (none for a category without a list).
    std::vector<std::string> List(int category) const;
    bool ListHolds(int category, std::string_view entry) const;

    // The attributes in the order of their keys, the hooks in the order of
    // their actions.
    std::vector<std::pair<std::string_view, std::string_view>> Attributes() const;
    std::vector<std::pair<int, std::string_view>> Hooks() const;

private:
    struct Span {
        std::uint32_t offset;
        std::uint32_t length;
    };
    // Where a category's entries lie in spans_: [first, end).
    std::pair<std::size_t, std::size_t> ListRange(int category) const;
    // Hook programs follow the attributes' keys and values.
    std::size_t HooksBegin() const { return std::size_t{2} * attributeCount_; }
    std::string_view Text(Span span) const { return {arena_.data() + span.offset, span.length}; }
    void Add(std::string_view text);

    std::string arena_;        // every string, each followed by a NUL
    std::vector<Span> spans_;  // attribute keys and values, hook programs, list entries
    std::uint32_t attributeCount_ = 0;
    std::array<std::uint32_t, 5> listEnds_{};  // in the order of ListCategories()
    std::uint16_t hookActions_ = 0;            // one bit per action that has a hook
    int status_;
    int runKey_;
    bool supported_;
    bool overridden_;
};

// The compact record of service text exactly as ParseServiceFile and
// CompactRecord(record) make it, faults included, without the document of
// every line that a read only to answer questions never needs.
Parsed<CompactRecord> ParseCompactRecord(std::string_view text);

}  // namespace tesk::standin
