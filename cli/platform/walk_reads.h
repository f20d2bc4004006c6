// What the platform's read calls showed of each service while the library
// walked the registry: a service that one of them proved readable needs no
// second read to tell whether the library could read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teskcli {

// Which results of a read call only a file the platform read can give.
enum class ReadProof { kPositive, kNonNegative, kExactlyOne };

// What one call's result says of the service's file.
enum class ReadVerdict : std::uint8_t { kNothing, kReadable, kFailed };

constexpr ReadVerdict VerdictOf(ReadProof proof, int result) {
    if (result < 0) {
        return ReadVerdict::kFailed;
    }
    const bool proven = proof == ReadProof::kNonNegative ||
                        (proof == ReadProof::kPositive && result > 0) ||
                        (proof == ReadProof::kExactlyOne && result == 1);
    return proven ? ReadVerdict::kReadable : ReadVerdict::kNothing;
}

class WalkReads {
public:
    // Runs `run` while the read calls that this thread makes of the services
    // of `names` are observed. `names` must outlive this object.
    template <typename Run>
    void Observe(const std::vector<std::string> &names, const Run &run) {
        Index(names);
        const Watching watching(*this);
        run();
    }

    // The services of `names`, in that order, that no observed call proved
    // readable, or that a call failed on; all of them when the walk observed
    // was not of these names.
    std::vector<std::string> Unproven(const std::vector<std::string> &names) const;

    // A failure is kept whatever the service's other calls proved.
    void Note(const char *name, ReadVerdict verdict) noexcept;

private:
    class Watching {
    public:
        explicit Watching(WalkReads &walk);
        ~Watching();
        Watching(const Watching &) = delete;
        Watching &operator=(const Watching &) = delete;
    };

    void Index(const std::vector<std::string> &names);
    // The service's place in the names; kNowhere for a name they do not hold.
    // The place found is kept as the hint for the next call.
    std::size_t PlaceOf(const char *name) noexcept;
    std::size_t HashedPlaceOf(std::string_view name) noexcept;
    void HashNames() noexcept;

    static constexpr std::size_t kNowhere = ~std::size_t{0};

    const std::vector<std::string> *names_ = nullptr;
    // Open addressing, sized once: each slot a place in the names plus one, 0 when empty.
    std::vector<std::uint32_t> slots_;
    bool hashed_ = false;
    std::vector<ReadVerdict> verdicts_;
    // The library walks the services in the listing's order and asks about
    // each several times in a row: the last place found, or the one after
    // it, nearly always holds the next name asked, in memory just touched.
    std::size_t hint_ = 0;
};

// The walk observed on this thread; none on every other thread, the tool's
// own readers among them.
extern constinit thread_local WalkReads *tWatchedWalk;

// The tool's own reads on a thread that also runs an observed walk (the
// calling thread takes a share of every read on the reader threads): they
// prove nothing of what the library could read, so none is noted meanwhile.
class ToolsOwnReads {
public:
    ToolsOwnReads() noexcept : walk_(tWatchedWalk) { tWatchedWalk = nullptr; }
    ~ToolsOwnReads() { tWatchedWalk = walk_; }
    ToolsOwnReads(const ToolsOwnReads &) = delete;
    ToolsOwnReads &operator=(const ToolsOwnReads &) = delete;

private:
    WalkReads *walk_;
};

// What the observer does with each read call it forwarded: no more than a
// look at this thread's walk unless one is observed here.
inline void NoteRead(const char *name, ReadProof proof, int result) noexcept {
    if (WalkReads *walk = tWatchedWalk; walk != nullptr) [[unlikely]] {
        walk->Note(name, VerdictOf(proof, result));
    }
}

}  // namespace teskcli
