// How the library, the tool and the tests hold the platform's string lists:
// one owner for every list, and the sizes the library hands the platform,
// so that the tool reads what the library reads.
#pragma once

#include "teskcore.h"

// The initial size of every list the library allocates.
inline constexpr int kListInitialSize = 1024;

// The buffer the library gives the platform for a service's action hook.
inline constexpr int kHookBufferBytes = 1024;

// The count is read straight from the list: a platform call that was given
// the handle by pointer may have replaced it, so callers read it afresh.
inline int ListCount(const SzList *list) noexcept { return list->count; }

// Owns one platform list for the length of a call. Once engaged (by
// Allocate or by the explicit constructor) it hands its handle to
// TLIBCSzListFree on destruction, a null one from a failed allocation
// included, as the platform contract allows. Declare owners in reverse free
// order.
class ListOwner {
public:
    ListOwner() noexcept = default;
    explicit ListOwner(SzList *list) noexcept : list_(list), engaged_(true) {}
    ~ListOwner() {
        if (engaged_) {
            TLIBCSzListFree(list_);
        }
    }
    ListOwner(const ListOwner &) = delete;
    ListOwner &operator=(const ListOwner &) = delete;

    // Allocates the list with the library's initial size; false on failure.
    bool Allocate() noexcept {
        list_ = TLIBCSzListAlloc(kListInitialSize);
        engaged_ = true;
        return list_ != nullptr;
    }
    SzList *get() const noexcept { return list_; }
    // For platform calls that may replace the handle.
    SzList **handle() noexcept { return &list_; }
    // Hands the list over at the single success hand-off.
    SzList *release() noexcept {
        engaged_ = false;
        return list_;
    }
    int count() const noexcept { return ListCount(list_); }

private:
    SzList *list_ = nullptr;
    bool engaged_ = false;
};
