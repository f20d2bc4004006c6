// Growable string lists with a hash index beside the entries, so that Find is
// O(1) on average on lists of tens of thousands of names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "standin_internal.h"

namespace {

using tesk::standin::Guarded;
using tesk::standin::kErrNoMemory;

constexpr int kSmallestSize = 16;
constexpr int kLargestSize = std::numeric_limits<int32_t>::max() / 2;

// Entry text -> index of its first occurrence. Keys view the entries' own
// strings. Built at the first Find and kept from then on, so that a list no
// one searches (a registry's names, handed out whole) carries no index; built
// again after a removal from the middle or a sort moves entries.
struct ListIndex {
    std::unordered_map<std::string_view, int32_t> first;
    bool stale = true;
};

// The public fields come first, as the contract fixes them; the rest is ours.
struct ListImpl {
    SzList pub;
    ListIndex *index;
};

static_assert(std::is_standard_layout_v<ListImpl>, "the handle points at the public fields");

ListImpl *Impl(SzList *list) { return reinterpret_cast<ListImpl *>(list); }

bool ValidIndex(const SzList *list, int index) { return index >= 0 && index < list->count; }

void RebuildIndex(ListImpl &impl) {
    impl.index->first.clear();
    for (int32_t i = 0; i < impl.pub.count; ++i) {
        impl.index->first.try_emplace(impl.pub.items[i], i);
    }
    impl.index->stale = false;
}

// Forgets the last entry; the index keeps only first occurrences, so the
// entry leaves it only when it was the first of its text.
void DropLast(ListImpl &impl) {
    const int32_t last = impl.pub.count - 1;
    char *entry = impl.pub.items[last];
    if (!impl.index->stale) {
        const auto found = impl.index->first.find(entry);
        if (found != impl.index->first.end() && found->second == last) {
            impl.index->first.erase(found);
        }
    }
    impl.pub.items[last] = nullptr;
    impl.pub.count = last;
    std::free(entry);
}

void FreeEntries(ListImpl &impl) {
    impl.index->first.clear();
    impl.index->stale = false;
    for (int32_t i = 0; i < impl.pub.count; ++i) {
        std::free(impl.pub.items[i]);
        impl.pub.items[i] = nullptr;
    }
    impl.pub.count = 0;
}

// A list of `size` slots that takes over `index`; nullptr (index untouched) on failure.
ListImpl *NewList(int size, ListIndex *index) {
    auto *items = static_cast<char **>(std::calloc(static_cast<std::size_t>(size), sizeof(char *)));
    if (items == nullptr) {
        return nullptr;
    }
    auto *impl = static_cast<ListImpl *>(std::malloc(sizeof(ListImpl)));
    if (impl == nullptr) {
        std::free(items);
        return nullptr;
    }
    impl->pub.size = size;
    impl->pub.count = 0;
    impl->pub.items = items;
    impl->index = index;
    return impl;
}

void DeleteList(ListImpl *impl) {
    std::free(impl->pub.items);
    std::free(impl);
}

// Moves the entries into a new list twice the size; the old handle dies, as
// the contract allows, so that a caller who keeps a stale handle is caught.
ListImpl *Grow(ListImpl *old) {
    if (old->pub.size >= kLargestSize) {
        return nullptr;
    }
    ListImpl *grown = NewList(old->pub.size * 2, old->index);
    if (grown == nullptr) {
        return nullptr;
    }
    std::memcpy(grown->pub.items, old->pub.items,
                static_cast<std::size_t>(old->pub.count) * sizeof(char *));
    grown->pub.count = old->pub.count;
    DeleteList(old);
    return grown;
}

// An entry with its first eight bytes as a number, most significant first
// and zero past its end: keys compare as those bytes do under strcmp, so
// only entries that share all eight need their texts compared.
struct KeyedEntry {
    std::uint64_t key;
    char *text;
};

constexpr std::size_t kKeyBytes = sizeof(std::uint64_t);

std::uint64_t PrefixKey(const char *text) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < kKeyBytes; ++i) {
        const auto byte = static_cast<unsigned char>(*text);
        key = key << 8U | byte;
        text += byte != 0 ? 1 : 0;  // stays on the NUL once it is reached
    }
    return key;
}

bool KeyedBefore(const KeyedEntry &a, const KeyedEntry &b) {
    if (a.key != b.key) {
        return a.key < b.key;
    }
    // Equal keys whose last byte is the NUL are equal texts.
    return (a.key & 0xFFU) != 0 && std::strcmp(a.text + kKeyBytes, b.text + kKeyBytes) < 0;
}

}  // namespace

namespace tesk::standin {

bool SortListTail(SzList &list, int from) {
    std::vector<KeyedEntry> keyed;
    try {
        keyed.reserve(static_cast<std::size_t>(list.count - from));
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (int32_t i = from; i < list.count; ++i) {
        keyed.push_back(KeyedEntry{PrefixKey(list.items[i]), list.items[i]});
    }
    std::sort(keyed.begin(), keyed.end(), KeyedBefore);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        list.items[from + static_cast<int32_t>(i)] = keyed[i].text;
    }
    Impl(&list)->index->stale = true;
    return true;
}

}  // namespace tesk::standin

extern "C" {

SzList *TLIBCSzListAlloc(int size) {
    if (size < 0 || size > kLargestSize) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    auto *index = new (std::nothrow) ListIndex;
    ListImpl *impl = index == nullptr ? nullptr : NewList(std::max(size, kSmallestSize), index);
    if (impl == nullptr) {
        delete index;
        STANDIN_ERROR(kErrNoMemory);
        return nullptr;
    }
    return &impl->pub;
}

void TLIBCSzListFree(SzList *list) {
    if (list == nullptr) {
        return;
    }
    ListImpl *impl = Impl(list);
    FreeEntries(*impl);
    delete impl->index;
    DeleteList(impl);
}

int TLIBCSzListPush(SzList **ppList, const char *str) {
    if (ppList == nullptr || *ppList == nullptr || str == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() -> int {
        ListImpl *impl = Impl(*ppList);
        char *copy = strdup(str);
        if (copy == nullptr) {
            return STANDIN_FAIL(kErrNoMemory);
        }
        if (impl->pub.count == impl->pub.size) {
            ListImpl *grown = Grow(impl);
            if (grown == nullptr) {
                std::free(copy);
                return STANDIN_FAIL(kErrNoMemory);
            }
            impl = grown;
            *ppList = &grown->pub;
        }
        const int32_t index = impl->pub.count;
        if (!impl->index->stale) {
            try {
                impl->index->first.try_emplace(copy, index);
            } catch (const std::bad_alloc &) {
                impl->index->stale = true;  // the entry still goes in; Find rebuilds
            }
        }
        impl->pub.items[index] = copy;
        impl->pub.count = index + 1;
        return index;
    });
}

char *TLIBCSzListGet(SzList *list, int index) {
    if (list == nullptr || !ValidIndex(list, index)) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    return list->items[index];
}

int TLIBCSzListFind(SzList *list, const char *str) {
    if (list == nullptr || str == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() -> int {
        ListImpl &impl = *Impl(list);
        if (impl.index->stale) {
            RebuildIndex(impl);
        }
        const auto found = impl.index->first.find(str);
        return found == impl.index->first.end() ? -1 : found->second;
    });
}

int TLIBCSzListRemove(SzList *list, int index) {
    if (list == nullptr || !ValidIndex(list, index)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    ListImpl &impl = *Impl(list);
    if (index == list->count - 1) {
        DropLast(impl);
        return 0;
    }
    // Later entries move down one place: the index is rebuilt on the next Find.
    impl.index->first.clear();
    impl.index->stale = true;
    std::free(list->items[index]);
    std::memmove(&list->items[index], &list->items[index + 1],
                 static_cast<std::size_t>(list->count - index - 1) * sizeof(char *));
    --list->count;
    list->items[list->count] = nullptr;
    return 0;
}

int TLIBCSzListRemoveAll(SzList *list) {
    if (list == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    FreeEntries(*Impl(list));
    return 0;
}

SzList *TLIBCSzListPop(SzList *list) {
    if (list == nullptr || list->count == 0) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return nullptr;
    }
    DropLast(*Impl(list));
    return list;
}

int TLIBCSzListDump2Str(SzList *list, const char *sep, char *buf, int size) {
    if (list == nullptr || sep == nullptr || buf == nullptr || size <= 0) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    const auto capacity = static_cast<std::size_t>(size);
    const std::size_t sepLength = std::strlen(sep);
    std::size_t used = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        const std::size_t needed = (i > 0 ? sepLength : 0) + std::strlen(list->items[i]);
        // A joined form that does not fit is a failure, never a list cut short.
        if (needed >= capacity - used) {
            buf[0] = '\0';
            return STANDIN_FAIL(tesk::standin::kErrNoSpace);
        }
        if (i > 0) {
            std::memcpy(buf + used, sep, sepLength);
            used += sepLength;
        }
        const std::size_t length = needed - (i > 0 ? sepLength : 0);
        std::memcpy(buf + used, list->items[i], length);
        used += length;
    }
    buf[used] = '\0';
    // Bytes written with the terminating NUL: positive even for an empty list.
    return static_cast<int>(used + 1);
}

}  // extern "C"
