#include "platform/walk_reads.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace teskcli {

constinit thread_local WalkReads *tWatchedWalk = nullptr;

namespace {

std::size_t HashOf(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }

}  // namespace

WalkReads::Watching::Watching(WalkReads &walk) { tWatchedWalk = &walk; }

WalkReads::Watching::~Watching() { tWatchedWalk = nullptr; }

void WalkReads::Index(const std::vector<std::string> &names) {
    names_ = &names;
    // At most half full, so that a probe ends soon at an empty slot. Sized
    // here, so that the calls noted allocate nothing; filled on the first
    // call that the hint does not answer, which a walk in the listing's
    // order may never make.
    slots_.assign(std::bit_ceil(std::max<std::size_t>(names.size() * 2, 16)), 0);
    verdicts_.assign(names.size(), ReadVerdict::kNothing);
    hint_ = 0;
    hashed_ = false;
}

void WalkReads::HashNames() noexcept {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t place = 0; place < names_->size(); ++place) {
        std::size_t slot = HashOf((*names_)[place]) & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<std::uint32_t>(place + 1);
    }
    hashed_ = true;
}

std::size_t WalkReads::PlaceOf(const char *name) noexcept {
    for (const std::size_t place : {hint_, hint_ + 1}) {
        // The listing's names come from C strings: none holds a NUL.
        if (place < verdicts_.size() && std::strcmp((*names_)[place].c_str(), name) == 0) {
            hint_ = place;
            return place;
        }
    }
    const std::size_t place = HashedPlaceOf(name);
    if (place != kNowhere) {
        hint_ = place;
    }
    return place;
}

std::size_t WalkReads::HashedPlaceOf(std::string_view name) noexcept {
    if (slots_.empty()) {
        return kNowhere;
    }
    if (!hashed_) {
        HashNames();
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = HashOf(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const std::size_t place = slots_[slot] - 1;
        if ((*names_)[place] == name) {
            return place;
        }
    }
    return kNowhere;
}

void WalkReads::Note(const char *name, ReadVerdict verdict) noexcept {
    if (name == nullptr || verdict == ReadVerdict::kNothing) {
        return;
    }
    // A name the listing did not hold (added since) is left to the listing's reader.
    const std::size_t place = PlaceOf(name);
    if (place != kNowhere && verdicts_[place] != ReadVerdict::kFailed) {
        verdicts_[place] = verdict;
    }
}

std::vector<std::string> WalkReads::Unproven(const std::vector<std::string> &names) const {
    if (&names != names_) {
        return names;
    }
    std::vector<std::string> unproven;
    for (std::size_t place = 0; place < names.size(); ++place) {
        if (verdicts_[place] != ReadVerdict::kReadable) {
            unproven.push_back(names[place]);
        }
    }
    return unproven;
}

}  // namespace teskcli
