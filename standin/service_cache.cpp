#include "service_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tesk::standin {

StatKey StatKey::Of(const struct stat &status) {
    return StatKey{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool StatKey::operator==(const StatKey &other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

namespace {

// Whole-second timestamps mean a coarse file system.
constexpr long kFineMarginNs = 50'000'000;
constexpr long kCoarseMarginNs = 2'000'000'000;

long long Nanoseconds(const timespec &time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

}  // namespace

bool SettledBefore(const struct stat &status, const timespec &readStart) {
    const bool coarse = status.st_mtim.tv_nsec == 0 && status.st_ctim.tv_nsec == 0;
    const long long margin = coarse ? kCoarseMarginNs : kFineMarginNs;
    const long long latest = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
    return latest + margin < Nanoseconds(readStart);
}

namespace {

struct CacheKey {
    dev_t device;
    ino_t inode;
    std::string name;
    std::uint64_t hash;

    bool operator==(const CacheKey &other) const = default;
};

// Looked up by a FolderFile as well, so that a lookup builds no name.
struct CacheKeyHash {
    using is_transparent = void;
    std::size_t operator()(const FolderFile &file) const {
        return static_cast<std::size_t>(file.hash);
    }
    std::size_t operator()(const CacheKey &key) const { return static_cast<std::size_t>(key.hash); }
};

struct CacheKeyEqual {
    using is_transparent = void;
    static FolderFile Of(const CacheKey &key) {
        return FolderFile{key.device, key.inode, key.name, key.hash};
    }
    static const FolderFile &Of(const FolderFile &file) { return file; }
    template <typename A, typename B>
    bool operator()(const A &a, const B &b) const {
        const FolderFile &first = Of(a);
        const FolderFile &second = Of(b);
        return first.inode == second.inode && first.device == second.device &&
               first.name == second.name;
    }
};

struct CacheEntry {
    StatKey version;
    ServicePtr record;
};

// The cache is split in shards with a lock each, so that readers of
// different services on several threads do not wait for one another. The
// group calls walk the whole registry several times (the start order, then
// each service), so the cache holds a registry of 100,000 services whole;
// the bound only keeps a long-running process that visits many roots from
// growing without end.
constexpr std::size_t kShards = 64;
constexpr std::size_t kEntriesPerShard = 4096;
// Names read once that a shard remembers before it starts afresh: forgetting
// costs only one more read of each.
constexpr std::size_t kSeenPerShard = 4 * kEntriesPerShard;

// The fingerprints (32 bits of a name's hash, never 0) of the files a shard
// has seen read once, in an open-addressed table: 5 to 11 bytes a name.
class SeenOnce {
public:
    // Whether the fingerprint was there already; it is there afterwards.
    bool Add(std::uint32_t fingerprint) {
        if (count_ >= kSeenPerShard) {
            std::fill(slots_.begin(), slots_.end(), 0);
            count_ = 0;
        } else if ((count_ + 1) * 4 > slots_.size() * 3) {
            Grow();
        }
        return Insert(fingerprint);
    }

    // Brings the fingerprint's first slot into the cache while the file is
    // read: the slot is a random one of the shard's table, and the Add after
    // the read would otherwise wait for it.
    void Prefetch(std::uint32_t fingerprint) const {
        if (!slots_.empty()) {
            __builtin_prefetch(&slots_[fingerprint & (slots_.size() - 1)]);
        }
    }

private:
    bool Insert(std::uint32_t fingerprint) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = fingerprint & mask;; i = (i + 1) & mask) {
            if (slots_[i] == fingerprint) {
                return true;
            }
            if (slots_[i] == 0) {
                slots_[i] = fingerprint;
                ++count_;
                return false;
            }
        }
    }

    void Grow() {
        // A quarter of a shard's most: a registry of any size grows it a few times only.
        constexpr std::size_t kFirstSize = 1024;
        std::vector<std::uint32_t> old = std::move(slots_);
        slots_.assign(std::max(kFirstSize, old.size() * 2), 0);
        count_ = 0;
        for (const std::uint32_t fingerprint : old) {
            if (fingerprint != 0) {
                Insert(fingerprint);
            }
        }
    }

    std::vector<std::uint32_t> slots_;
    std::size_t count_ = 0;
};

struct Shard {
    std::mutex mutex;
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash, CacheKeyEqual> entries;
    SeenOnce seen;

    // Under the lock.
    void Keep(CacheKey where, const StatKey &version, ServicePtr record) {
        if (entries.size() >= kEntriesPerShard && !entries.contains(where)) {
            entries.erase(entries.begin());
        }
        entries.insert_or_assign(std::move(where), CacheEntry{version, std::move(record)});
    }
};

// Never torn down: freeing every cached file at exit would only cost the
// process its last moments.
Shard &ShardOf(std::uint64_t hash) {
    static auto *shards = new std::array<Shard, kShards>;
    return (*shards)[hash % kShards];
}

// Both halves of the hash: where size_t has 32 bits, the name's hash fills
// only the lower one, and the upper one alone would give every name one
// fingerprint.
std::uint32_t FingerprintOf(std::uint64_t hash) {
    const auto fingerprint = static_cast<std::uint32_t>(hash ^ (hash >> 32U));
    return fingerprint != 0 ? fingerprint : 1;
}

CacheKey KeyOf(const FolderFile &file) {
    return CacheKey{file.device, file.inode, std::string(file.name), file.hash};
}

// The last record this thread was answered, with the version it belongs to.
struct LastAnswer {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    StatKey version{};
    ServicePtr record;

    bool IsOf(const FolderFile &file) const {
        return record != nullptr && inode == file.inode && device == file.device &&
               name == file.name;
    }

    void Set(const FolderFile &file, const StatKey &answered, ServicePtr answer) {
        device = file.device;
        inode = file.inode;
        name.assign(file.name);
        version = answered;
        record = std::move(answer);
    }
};

LastAnswer &ThreadLastAnswer() {
    thread_local LastAnswer last;
    return last;
}

}  // namespace

FolderFile FolderFile::In(dev_t device, ino_t inode, std::string_view name) {
    return FolderFile{
        device, inode, name,
        std::hash<std::string_view>()(name) ^ (static_cast<std::uint64_t>(inode) * 31U)};
}

namespace service_cache {

ServicePtr Find(const FolderFile &file, const StatKey &version) {
    LastAnswer &last = ThreadLastAnswer();
    if (last.IsOf(file) && last.version == version) {
        return last.record;
    }
    const std::uint64_t hash = file.hash;
    Shard &shard = ShardOf(hash);
    ServicePtr found;
    {
        const std::lock_guard<std::mutex> guard(shard.mutex);
        const auto entry = shard.entries.find(file);
        if (entry == shard.entries.end() || !(entry->second.version == version)) {
            return nullptr;
        }
        found = entry->second.record;
    }
    last.Set(file, version, found);
    return found;
}

bool MayHold(const FolderFile &file) {
    if (ThreadLastAnswer().IsOf(file)) {
        return true;
    }
    const std::uint64_t hash = file.hash;
    Shard &shard = ShardOf(hash);
    const std::lock_guard<std::mutex> guard(shard.mutex);
    if (shard.entries.contains(file)) {
        return true;
    }
    shard.seen.Prefetch(FingerprintOf(hash));  // the file is read next, then offered
    return false;
}

void Offer(const FolderFile &file, const StatKey &version, ServicePtr record) {
    ThreadLastAnswer().Set(file, version, record);
    const std::uint64_t hash = file.hash;
    Shard &shard = ShardOf(hash);
    const std::lock_guard<std::mutex> guard(shard.mutex);
    if (shard.seen.Add(FingerprintOf(hash))) {
        shard.Keep(KeyOf(file), version, std::move(record));
    }
}

void Store(const FolderFile &file, const StatKey &version, ServicePtr record) {
    Shard &shard = ShardOf(file.hash);
    const std::lock_guard<std::mutex> guard(shard.mutex);
    shard.Keep(KeyOf(file), version, std::move(record));
}

void Forget(const FolderFile &file) {
    LastAnswer &last = ThreadLastAnswer();
    if (last.IsOf(file)) {
        last.record.reset();
    }
    Shard &shard = ShardOf(file.hash);
    const std::lock_guard<std::mutex> guard(shard.mutex);
    const auto entry = shard.entries.find(file);
    if (entry != shard.entries.end()) {
        shard.entries.erase(entry);
    }
}

}  // namespace service_cache

}  // namespace tesk::standin
