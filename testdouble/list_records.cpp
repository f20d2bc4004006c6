// The memory of the double's lists: a record per list, tracked while it is
// live and retired when it is freed or moved, so that a stale handle is told
// from a live one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "double_state.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TESK_DOUBLE_HAVE_VALGRIND_H 1
#endif

namespace teskdouble::detail {

ListRecord *LiveRecord(State &state, const SzList *list) {
    const auto found = state.live.find(list);
    return found == state.live.end() ? nullptr : found->second;
}

namespace {

char **NewSlots(int size) {
    return static_cast<char **>(
        std::calloc(static_cast<size_t>(std::max(size, 1)), sizeof(char *)));
}

void Track(State &state, ListRecord *record) {
    state.live[&record->pub] = record;
    state.byId[record->id] = record;
}

void Untrack(State &state, ListRecord *record) {
    state.live.erase(&record->pub);
    state.byId.erase(record->id);
}

// The memory checkers keep freed blocks from reuse and report any later read,
// so under them a retired record is freed at once. Elsewhere it is poisoned
// and held back for a while, so that a stale handle never equals a live one
// and a read of its count gives nonsense instead of the old value.
bool MemoryCheckerWatches() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(TESK_DOUBLE_HAVE_VALGRIND_H)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

constexpr size_t kQuarantineSize = 1 << 16;
constexpr int32_t kPoisonCount = -0x21524111;

void Retire(State &state, ListRecord *record) {
    record->magic = 0;
    if (MemoryCheckerWatches()) {
        std::free(record);
        return;
    }
    record->pub.size = kPoisonCount;
    record->pub.count = kPoisonCount;
    record->pub.items = nullptr;
    state.quarantine.push_back(record);
    if (state.quarantine.size() > kQuarantineSize) {
        std::free(state.quarantine.front());
        state.quarantine.pop_front();
    }
}

}  // namespace

ListRecord *NewRecord(State &state, int size, bool testOwned, int allocationSequence) {
    auto *record = static_cast<ListRecord *>(std::calloc(1, sizeof(ListRecord)));
    char **slots = NewSlots(size);
    if (record == nullptr || slots == nullptr) {
        std::free(record);
        std::free(slots);
        return nullptr;
    }
    record->pub.size = std::max(size, 1);
    record->pub.count = 0;
    record->pub.items = slots;
    record->magic = kListMagic;
    record->id = ++state.nextListId;
    record->testOwned = testOwned;
    record->allocationSequence = allocationSequence;
    Track(state, record);
    return record;
}

void FreeRecord(State &state, ListRecord *record) {
    Untrack(state, record);
    for (int i = 0; i < record->pub.count; ++i) {
        std::free(record->pub.items[i]);
    }
    std::free(record->pub.items);
    Retire(state, record);
}

void PushEntry(State &state, SzList **handle, const char *entry) {
    ListRecord *old = LiveRecord(state, *handle);
    const int count = old->pub.count;
    const int size = count < old->pub.size ? old->pub.size : old->pub.size * 2;
    char *copy = strdup(entry);
    auto *moved = static_cast<ListRecord *>(std::malloc(sizeof(ListRecord)));
    // Slots past the count are never read, so they are not cleared.
    auto **slots = static_cast<char **>(std::malloc(static_cast<size_t>(size) * sizeof(char *)));
    if (copy == nullptr || moved == nullptr || slots == nullptr) {
        std::free(copy);
        std::free(moved);
        std::free(slots);
        throw std::bad_alloc();
    }
    *moved = *old;
    std::copy(old->pub.items, old->pub.items + count, slots);
    slots[count] = copy;
    moved->pub.items = slots;
    moved->pub.size = size;
    moved->pub.count = count + 1;
    Untrack(state, old);
    std::free(old->pub.items);
    Retire(state, old);
    Track(state, moved);
    ++state.moves;
    *handle = &moved->pub;
}

std::vector<std::string> EntriesOf(const SzList *list) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(list->count));
    for (int i = 0; i < list->count; ++i) {
        entries.emplace_back(list->items[i] == nullptr ? kNull : list->items[i]);
    }
    return entries;
}

}  // namespace teskdouble::detail
