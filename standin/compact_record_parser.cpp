// Service text read straight into its compact record: one walk over the
// lines, views into the text, no string per line. Any fault at all hands the
// text to ParseServiceFile, so that the fault found and named is always the
// one it finds; only a text it reads without fault is answered here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "codes.h"
#include "compact_record.h"

namespace tesk::standin {

namespace {

using lines::KeyAndValue;

// The sections a service file may hold: its own three, then the lists in
// the order of ListCategories().
constexpr std::size_t kServiceSection = 0;
constexpr std::size_t kAttributesSection = 1;
constexpr std::size_t kHooksSection = 2;
constexpr std::size_t kFirstListSection = 3;
constexpr std::size_t kSections = kFirstListSection + 5;
// Where a text is before its first header.
constexpr std::size_t kNoSection = kSections;

// Measured once, not at every header of every file read.
std::array<std::string_view, kSections> SectionNames() {
    std::array<std::string_view, kSections> names{"service", "attributes", "hooks"};
    const std::span<const int> categories = ListCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        names[kFirstListSection + i] = ListSectionName(categories[i]);
    }
    return names;
}

std::optional<std::size_t> SectionIndex(std::string_view name) {
    static const std::array<std::string_view, kSections> kNames = SectionNames();
    const auto *const found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - kNames.begin());
}

// The keys of [service], one bit each, so that one given twice is seen.
struct ServiceKey {
    std::string_view key;
    bool isFlag;  // yes or no; else an integer
    bool RecordViews::*flag;
    int RecordViews::*number;
};

constexpr std::array<ServiceKey, 4> kServiceKeys{{
    {"supported", true, &RecordViews::supported, nullptr},
    {"override", true, &RecordViews::overridden, nullptr},
    {"status", false, nullptr, &RecordViews::status},
    {"runkey", false, nullptr, &RecordViews::runKey},
}};

// Clears the views for the next text, keeping the room of their vectors.
void StartAfresh(RecordViews &views) {
    RecordViews fresh;
    fresh.attributes.swap(views.attributes);
    fresh.hooks.swap(views.hooks);
    fresh.listEntries.swap(views.listEntries);
    fresh.attributes.clear();
    fresh.hooks.clear();
    fresh.listEntries.clear();
    views = std::move(fresh);
}

class RecordReader {
public:
    explicit RecordReader(RecordViews &views) : views_(views) { StartAfresh(views_); }

    // False at the first thing ParseServiceFile would refuse.
    bool Line(std::string_view line) {
        if (lines::HasForbiddenByte(line)) {
            return false;
        }
        const std::string_view trimmed = lines::Trim(line);
        if (trimmed.empty() || trimmed.front() == '#') {
            return true;
        }
        if (trimmed.front() == '[') {
            return Header(trimmed);
        }
        return section_ != kNoSection && Entry(trimmed);
    }

    // The views with the attributes in the order of their keys; nullptr
    // when a key is given twice.
    const RecordViews *Take() {
        std::sort(views_.attributes.begin(), views_.attributes.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto twice =
            std::adjacent_find(views_.attributes.begin(), views_.attributes.end(),
                               [](const auto &a, const auto &b) { return a.first == b.first; });
        if (twice != views_.attributes.end()) {
            return nullptr;
        }
        std::sort(views_.hooks.begin(), views_.hooks.end());
        return &views_;
    }

private:
    bool Header(std::string_view trimmed) {
        if (trimmed.size() < 3 || trimmed.back() != ']') {
            return false;
        }
        const std::optional<std::size_t> index =
            SectionIndex(lines::Trim(trimmed.substr(1, trimmed.size() - 2)));
        if (!index || sectionsSeen_[*index]) {
            return false;
        }
        sectionsSeen_[*index] = true;
        section_ = *index;
        return true;
    }

    bool Entry(std::string_view entry) {
        if (section_ >= kFirstListSection) {
            views_.listEntries.emplace_back(section_ - kFirstListSection, entry);
            return true;
        }
        const std::optional<KeyAndValue> pair = lines::SplitKeyValue(entry);
        if (!pair) {
            return false;
        }
        if (section_ == kServiceSection) {
            return ServiceValue(*pair);
        }
        if (section_ == kAttributesSection) {
            views_.attributes.emplace_back(pair->key, pair->value);
            return true;
        }
        return Hook(*pair);
    }

    bool ServiceValue(const KeyAndValue &pair) {
        for (std::size_t i = 0; i < kServiceKeys.size(); ++i) {
            const ServiceKey &known = kServiceKeys[i];
            if (pair.key != known.key) {
                continue;
            }
            const auto bit = static_cast<std::uint8_t>(1U << i);
            if ((serviceKeysSeen_ & bit) != 0) {
                return false;
            }
            serviceKeysSeen_ |= bit;
            if (known.isFlag) {
                const std::optional<bool> flag = lines::ParseYesNo(pair.value);
                if (flag) {
                    views_.*known.flag = *flag;
                }
                return flag.has_value();
            }
            const std::optional<int> number = lines::ParseInt(pair.value);
            if (number) {
                views_.*known.number = *number;
            }
            return number.has_value();
        }
        return false;
    }

    bool Hook(const KeyAndValue &pair) {
        // One word names each action, so an action seen twice is a key given twice.
        const int action = ActionFromWord(pair.key);
        if (action == 0 || pair.value.empty() || (hookActionsSeen_ & (1U << action)) != 0) {
            return false;
        }
        hookActionsSeen_ |= 1U << action;
        views_.hooks.emplace_back(action, pair.value);
        return true;
    }

    RecordViews &views_;
    std::size_t section_ = kNoSection;
    std::array<bool, kSections> sectionsSeen_{};
    std::uint8_t serviceKeysSeen_ = 0;
    unsigned hookActionsSeen_ = 0;
};

// The lines as SplitLines gives them: a last line without a newline counts,
// an empty tail does not.
template <typename Visit>
bool ForEachLine(std::string_view text, Visit &&visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (!visit(text.substr(0, end))) {
            return false;
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return true;
}

Parsed<CompactRecord> FromServiceFile(std::string_view text) {
    Parsed<ServiceFile> parsed = ParseServiceFile(text);
    if (ParseError *fault = std::get_if<ParseError>(&parsed)) {
        return std::move(*fault);
    }
    return CompactRecord(std::get<ServiceFile>(parsed).record);
}

}  // namespace

Parsed<CompactRecord> ParseCompactRecord(std::string_view text) {
    // The reads of a thread share the room of the views' vectors: a record
    // copies what it keeps.
    thread_local RecordViews views;
    RecordReader reader(views);
    if (!ForEachLine(text, [&reader](std::string_view line) { return reader.Line(line); })) {
        return FromServiceFile(text);
    }
    const RecordViews *read = reader.Take();
    if (read == nullptr) {
        return FromServiceFile(text);
    }
    return CompactRecord(*read);
}

}  // namespace tesk::standin
