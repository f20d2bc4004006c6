#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "service_internal.h"

namespace {

// A visit whose dependencies are still being walked.
struct Frame {
    const char *service;  // points into the parent's dependency list or the input
    SzList *depends;      // freed when the visit ends
    int next;             // the next dependency to visit
};

// The walk's own stack of visits on the heap, so that a deep registry cannot
// exhaust the thread's stack. Grows without throwing.
class FrameStack {
public:
    FrameStack() noexcept = default;
    ~FrameStack() { std::free(frames_); }
    FrameStack(const FrameStack &) = delete;
    FrameStack &operator=(const FrameStack &) = delete;

    // Makes room for one more frame; false when memory is exhausted.
    bool Reserve() noexcept {
        if (size_ < capacity_) {
            return true;
        }
        const size_t capacity = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
        void *grown = std::realloc(frames_, capacity * sizeof(Frame));
        if (grown == nullptr) {
            return false;
        }
        frames_ = static_cast<Frame *>(grown);
        capacity_ = capacity;
        return true;
    }
    // Call only after a successful Reserve.
    void Push(const Frame &frame) noexcept { frames_[size_++] = frame; }
    Frame &Top() noexcept { return frames_[size_ - 1]; }
    void Pop() noexcept { --size_; }
    bool Empty() const noexcept { return size_ == 0; }

private:
    static constexpr size_t kInitialCapacity = 64;
    Frame *frames_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The services outside the check list whose walk has ended. The output list
// remembers the services placed; these are never placed, and without a
// record of them each would be walked again on every path that reaches it:
// 2^N walks below a chain of N diamonds. Once walked, a service's
// dependencies are placed as far as they can be, so a second walk would
// place nothing, only repeat its reads and failure lines.
//
// The names are copied, since the dependency lists they come from are freed
// as visits end, into one growing block, found through an open-addressing
// table of offsets. When memory runs out the set stops growing and those
// services are walked again: slower, but the same order.
class WalkedSet {
public:
    WalkedSet() noexcept = default;
    ~WalkedSet() {
        std::free(slots_);
        std::free(names_);
    }
    WalkedSet(const WalkedSet &) = delete;
    WalkedSet &operator=(const WalkedSet &) = delete;

    bool Holds(const char *name) const noexcept {
        if (size_ == 0) {
            return false;
        }
        const uint32_t hash = HashOf(name);
        for (size_t i = Home(hash); slots_[i].name != 0; i = Next(i)) {
            if (slots_[i].hash == hash && std::strcmp(NameAt(slots_[i]), name) == 0) {
                return true;
            }
        }
        return false;
    }

    // Call only for a name not held yet.
    void Add(const char *name) noexcept {
        const size_t length = std::strlen(name) + 1;
        if (!RoomForSlot() || !RoomForName(length)) {
            return;
        }
        std::memcpy(names_ + used_, name, length);
        Insert(Slot{HashOf(name), used_ + 1});
        used_ += length;
        ++size_;
    }

private:
    struct Slot {
        uint32_t hash;
        size_t name;  // 1 + the name's offset in names_; 0 for a free slot
    };
    static constexpr size_t kInitialSlots = 64;
    static constexpr size_t kInitialNameBytes = 4096;

    // FNV-1a.
    static uint32_t HashOf(const char *name) noexcept {
        uint32_t hash = 2166136261U;
        for (const char *c = name; *c != '\0'; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619U;
        }
        return hash;
    }

    // Where a probe for the hash begins, and the slot it tries after i.
    size_t Home(uint32_t hash) const noexcept { return hash & (capacity_ - 1); }
    size_t Next(size_t i) const noexcept { return (i + 1) & (capacity_ - 1); }

    const char *NameAt(const Slot &slot) const noexcept { return names_ + (slot.name - 1); }

    void Insert(const Slot &slot) noexcept {
        size_t i = Home(slot.hash);
        while (slots_[i].name != 0) {
            i = Next(i);
        }
        slots_[i] = slot;
    }

    // Keeps the table at most half full, doubling it when needed.
    bool RoomForSlot() noexcept {
        if ((size_ + 1) * 2 <= capacity_) {
            return true;
        }
        const size_t capacity = capacity_ == 0 ? kInitialSlots : capacity_ * 2;
        auto *grown = static_cast<Slot *>(std::calloc(capacity, sizeof(Slot)));
        if (grown == nullptr) {
            return false;
        }
        Slot *const old = slots_;
        const size_t oldCapacity = capacity_;
        slots_ = grown;
        capacity_ = capacity;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i].name != 0) {
                Insert(old[i]);
            }
        }
        std::free(old);
        return true;
    }

    bool RoomForName(size_t length) noexcept {
        if (used_ + length <= reserved_) {
            return true;
        }
        size_t reserved = reserved_ == 0 ? kInitialNameBytes : reserved_ * 2;
        while (reserved < used_ + length) {
            reserved *= 2;
        }
        void *grown = std::realloc(names_, reserved);
        if (grown == nullptr) {
            return false;
        }
        names_ = static_cast<char *>(grown);
        reserved_ = reserved;
        return true;
    }

    Slot *slots_ = nullptr;
    size_t capacity_ = 0;  // a power of two
    size_t size_ = 0;
    char *names_ = nullptr;
    size_t used_ = 0;
    size_t reserved_ = 0;
};

// The arguments every visit shares.
struct Walk {
    SzList **ppOutList;
    SzList **ppParentList;
    SzList *pCheckList;
    FrameStack &frames;
    WalkedSet &walked;
};

// A visit that has begun and waits for its dependencies.
constexpr int kVisitOpen = 1;

// The text of the first null argument of a visit, in the order they are
// checked, or null when all are there.
const char *FirstNullArgument(const char *szServ, const Walk &walk) noexcept {
    if (szServ == nullptr) {
        return "((void *)0) != szServ";
    }
    if (walk.ppOutList == nullptr) {
        return "((void *)0) != ppOutList";
    }
    if (*walk.ppOutList == nullptr) {
        return "((void *)0) != *ppOutList";
    }
    if (walk.pCheckList == nullptr) {
        return "((void *)0) != pCheckList";
    }
    if (walk.ppParentList == nullptr) {
        return "((void *)0) != ppParentList";
    }
    if (*walk.ppParentList == nullptr) {
        return "NULL != *ppParentList";
    }
    return nullptr;
}

// The start of a visit up to its dependency walk: 0 or -1 when the visit is
// over at once, kVisitOpen when a frame was pushed for it.
int BeginVisit(const char *szServ, Walk &walk) noexcept {
    if (const char *refused = FirstNullArgument(szServ, walk); refused != nullptr) {
        TS_REPORT_INVALID_ARGUMENT(refused);
        return -1;
    }
    // Walked through before: what it leads to is placed already.
    if (walk.walked.Holds(szServ)) {
        return 0;
    }
    // The output list doubles as the set of services already placed.
    if (TLIBCSzListFind(*walk.ppOutList, szServ) >= 0) {
        return 0;
    }
    if (TLIBCSzListFind(*walk.ppParentList, szServ) >= 0) {
        TS_LOG(LOG_ERR, "loop detect when sort service start order !!");
        TLIBCErrSetEx(ERR_SERVICE_LOOP, __FILE_NAME__, __LINE__);
        return -1;
    }
    // The loop check sees only what the chain holds: a visit that cannot
    // join it could meet itself again unnoticed and be placed twice.
    if (TLIBCSzListPush(walk.ppParentList, szServ) < 0) {
        return -1;
    }
    // A full frame stack fails the visit like a failed list allocation.
    SzList *depends = walk.frames.Reserve() ? TLIBCSzListAlloc(kListInitialSize) : nullptr;
    if (depends == nullptr) {
        TLIBCSzListPop(*walk.ppParentList);
        return -1;
    }
    if (TLIBServicecfgInfoGet(szServ, TLIB_SERVICECFG_DEPEND, &depends) < 0) {
        TS_LOG(LOG_ERR, "TLIBServicecfgInfoGet failed.");
    }
    walk.frames.Push(Frame{szServ, depends, 0});
    return kVisitOpen;
}

// The end of the innermost visit, once its dependencies are walked: places
// the service if the check list holds it, else remembers it as walked, and
// leaves the parent chain as the visit found it. 0, or -1 when the chain was
// empty.
int EndVisit(Walk &walk) noexcept {
    const Frame frame = walk.frames.Top();
    walk.frames.Pop();
    if (TLIBCSzListFind(walk.pCheckList, frame.service) >= 0) {
        TLIBCSzListPush(walk.ppOutList, frame.service);
    } else {
        walk.walked.Add(frame.service);
    }
    const bool popped = TLIBCSzListPop(*walk.ppParentList) != nullptr;
    TLIBCSzListFree(frame.depends);
    return popped ? 0 : -1;
}

// Places szServ after everything it depends on: a depth-first post-order
// walk, each service's dependencies in stored order. Services outside the
// check list are walked through once but never placed. Iterative on the
// frame stack; the calls and lines are those of a visit recursing per
// dependency that returns 0 at once for a service in `walked`.
int PushDependServ(const char *szServ, SzList **ppOutList, SzList **ppParentList,
                   SzList *pCheckList, WalkedSet &walked) noexcept {
    FrameStack frames;
    Walk walk{ppOutList, ppParentList, pCheckList, frames, walked};
    const int first = BeginVisit(szServ, walk);
    if (first != kVisitOpen) {
        return first;
    }
    while (true) {
        Frame &top = frames.Top();
        int visited = 0;
        if (top.next < ListCount(top.depends)) {
            visited = BeginVisit(TLIBCSzListGet(top.depends, top.next++), walk);
            if (visited == kVisitOpen) {
                continue;
            }
        } else {
            visited = EndVisit(walk);
            if (frames.Empty()) {
                return visited;
            }
        }
        // A failed visit is reported by its parent, which goes on with its
        // next dependency.
        if (visited != 0) {
            TS_LOG_PLATFORM_ERROR("PushDependServ failed");
        }
    }
}

}  // namespace

extern "C" int TESKServiceSortStartList(SzList **ppServList) noexcept {
    TS_CHECK_ARGUMENT(ppServList != nullptr, "((void *)0) != ppServList", -1);
    TS_CHECK_ARGUMENT(*ppServList != nullptr, "NULL != *ppServList", -1);

    ListOwner parents;
    ListOwner output;
    if (!output.Allocate() || !parents.Allocate()) {
        return -1;
    }
    SzList *const input = *ppServList;
    WalkedSet walked;
    for (int i = 0; i < ListCount(input); ++i) {
        if (PushDependServ(TLIBCSzListGet(input, i), output.handle(), parents.handle(), input,
                           walked) != 0) {
            TS_LOG_PLATFORM_ERROR("PushDependServ failed");
        }
    }
    // A name given twice is placed once, so the counts tell duplicates.
    if (output.count() != ListCount(input)) {
        TS_LOG(LOG_ERR, "item list not match after sort.");
        return -1;
    }
    *ppServList = output.release();
    TLIBCSzListFree(input);
    return 0;
}
