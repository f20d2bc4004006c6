/*
 * Packs a service's record into one character arena and a table of spans, then answers lookups by
 * position in that table. Both constructors end in the one that takes views, which counts the
 * bytes, reserves room and appends attributes, hooks and list entries in that order. The readers
 * depend on this layout: beside the spans, only the attribute count, a mask of hook actions and
 * the end of each list say where a part begins.
 */
#include "compact_record.h"

#include <algorithm>

#include "codes.h"

namespace tesk::standin {

namespace {

// Action codes are small (kActionStart to kActionResume), so one bit each.
constexpr int kActionBits = 16;
// The mask hookActions_ is 16 bits wide, so an action above 15 would have no bit.
static_assert(kActionResume < kActionBits);

std::size_t IndexOfCategory(int category) {
    const std::span<const int> categories = ListCategories();
    return static_cast<std::size_t>(std::find(categories.begin(), categories.end(), category) -
                                    categories.begin());
}

// The views borrow the record's strings, so they are good only while it lives; the constructor
// copies them into the arena.
RecordViews ViewsOf(const ServiceRecord &record) {
    RecordViews views;
    views.supported = record.supported;
    views.overridden = record.overridden;
    views.status = record.status;
    views.runKey = record.runKey;
    views.attributes.assign(record.attributes.begin(), record.attributes.end());
    views.hooks.assign(record.hooks.begin(), record.hooks.end());
    const std::span<const int> categories = ListCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        for (const std::string &entry : *record.List(categories[i])) {
            views.listEntries.emplace_back(i, entry);
        }
    }
    return views;
}

}  // namespace

CompactRecord::CompactRecord(const ServiceRecord &record) : CompactRecord(ViewsOf(record)) {}

CompactRecord::CompactRecord(const RecordViews &views)
    : status_(views.status),
      runKey_(views.runKey),
      supported_(views.supported),
      overridden_(views.overridden) {
    // Sized once, so that neither grows on the way nor needs shrinking after.
    std::size_t bytes = 0;
    // The extra byte is the NUL that Add writes: "pause" counts as 6.
    const auto count = [&bytes](std::string_view text) { bytes += text.size() + 1; };
    for (const auto &[key, value] : views.attributes) {
        count(key);
        count(value);
    }
    for (const auto &hook : views.hooks) {
        count(hook.second);
    }
    for (const auto &entry : views.listEntries) {
        count(entry.second);
    }
    arena_.reserve(bytes);
    spans_.reserve(2 * views.attributes.size() + views.hooks.size() + views.listEntries.size());
    for (const auto &[key, value] : views.attributes) {
        Add(key);
        Add(value);
    }
    attributeCount_ = static_cast<std::uint32_t>(views.attributes.size());
    // Hooks must arrive in ascending order of action, each action once, because Hook() finds a
    // program by counting the lower bits.
    for (const auto &[action, program] : views.hooks) {
        // The parser knows every action there is; no other code gets here.
        if (action > 0 && action < kActionBits) {
            hookActions_ |= static_cast<std::uint16_t>(1U << action);
            Add(program);
        }
    }
    // One pass over the entries per category groups them while keeping their order within each
    // list. An empty list gets the same end as the one before it.
    for (std::size_t i = 0; i < listEnds_.size(); ++i) {
        for (const auto &[category, entry] : views.listEntries) {
            if (category == i) {
                Add(entry);
            }
        }
        listEnds_[i] = static_cast<std::uint32_t>(spans_.size());
    }
}

void CompactRecord::Add(std::string_view text) {
    // The offset is taken before the append, so it marks the first byte of the text; the length
    // leaves out the NUL.
    spans_.push_back(
        Span{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(text.size())});
    arena_.append(text);
    arena_.push_back('\0');
}

std::optional<std::string_view> CompactRecord::Attribute(std::string_view key) const {
    for (std::size_t i = 0; i < attributeCount_; ++i) {
        // Keys sit at even places with their values right after: attribute 1 is spans 2 and 3.
        if (Text(spans_[2 * i]) == key) {
            return Text(spans_[2 * i + 1]);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> CompactRecord::Hook(int action) const {
    if (action <= 0 || action >= kActionBits || (hookActions_ & (1U << action)) == 0) {
        return std::nullopt;
    }
    // The hooks lie in the order of their actions: count the ones before.
    const auto before = static_cast<unsigned>(hookActions_ & ((1U << action) - 1U));
    // With hooks for actions 1, 4 and 6 the mask is 82. For action 6 the lower bits are 18, two of
    // them set, so its program is the third from HooksBegin().
    return Text(spans_[HooksBegin() + static_cast<std::size_t>(__builtin_popcount(before))]);
}

std::pair<std::size_t, std::size_t> CompactRecord::ListRange(int category) const {
    const std::size_t index = IndexOfCategory(category);
    if (index >= listEnds_.size()) {
        return {0, 0};
    }
    const std::size_t hooksEnd =
        HooksBegin() + static_cast<std::size_t>(__builtin_popcount(hookActions_));
    // A list begins where the one before it ends. With 2 attributes and 3 hooks, the first list
    // begins at 7; ends of 9 and 9 then give [7, 9) and an empty [9, 9).
    return {index == 0 ? hooksEnd : listEnds_[index - 1], listEnds_[index]};
}

std::vector<std::string> CompactRecord::List(int category) const {
    const auto [first, end] = ListRange(category);
    std::vector<std::string> entries;
    entries.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        entries.emplace_back(Text(spans_[i]));
    }
    return entries;
}

bool CompactRecord::ListHolds(int category, std::string_view entry) const {
    const auto [first, end] = ListRange(category);
    return std::any_of(spans_.begin() + static_cast<std::ptrdiff_t>(first),
                       spans_.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](Span span) { return Text(span) == entry; });
}

std::vector<std::pair<std::string_view, std::string_view>> CompactRecord::Attributes() const {
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    for (std::size_t i = 0; i < attributeCount_; ++i) {
        attributes.emplace_back(Text(spans_[2 * i]), Text(spans_[2 * i + 1]));
    }
    return attributes;
}

std::vector<std::pair<int, std::string_view>> CompactRecord::Hooks() const {
    std::vector<std::pair<int, std::string_view>> hooks;
    std::size_t next = HooksBegin();
    // Ascending bits match the order in which the programs were added, so one step of next per set
    // bit keeps the two together.
    for (int action = 1; action < kActionBits; ++action) {
        if ((hookActions_ & (1U << action)) != 0) {
            hooks.emplace_back(action, Text(spans_[next++]));
        }
    }
    return hooks;
}

}  // namespace tesk::standin
