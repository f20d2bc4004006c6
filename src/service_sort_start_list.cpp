#include <cstdlib>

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

// The arguments every visit shares.
struct Walk {
    SzList **ppOutList;
    SzList **ppParentList;
    SzList *pCheckList;
    FrameStack &frames;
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
// the service if the check list holds it and leaves the parent chain as the
// visit found it. 0, or -1 when the chain was empty.
int EndVisit(Walk &walk) noexcept {
    const Frame frame = walk.frames.Top();
    walk.frames.Pop();
    if (TLIBCSzListFind(walk.pCheckList, frame.service) >= 0) {
        TLIBCSzListPush(walk.ppOutList, frame.service);
    }
    const bool popped = TLIBCSzListPop(*walk.ppParentList) != nullptr;
    TLIBCSzListFree(frame.depends);
    return popped ? 0 : -1;
}

// Places szServ after everything it depends on: a depth-first post-order
// walk, each service's dependencies in stored order. Services outside the
// check list are walked through but never placed. Iterative on the frame
// stack; the calls and lines are those of a visit recursing per dependency.
int PushDependServ(const char *szServ, SzList **ppOutList, SzList **ppParentList,
                   SzList *pCheckList) noexcept {
    FrameStack frames;
    Walk walk{ppOutList, ppParentList, pCheckList, frames};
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
    for (int i = 0; i < ListCount(input); ++i) {
        if (PushDependServ(TLIBCSzListGet(input, i), output.handle(), parents.handle(), input) !=
            0) {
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
