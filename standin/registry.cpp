#include "registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// What one stat tells of a file version; a rename, a rewrite or an edit in
// place changes at least one field.
struct StatKey {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;

    bool operator==(const StatKey &other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

StatKey KeyOf(const struct stat &status) {
    return StatKey{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

struct CacheEntry {
    StatKey key;
    ServicePtr file;
};

// Bounds the memory of a long-running process that visits many roots.
constexpr std::size_t kCacheLimit = 200000;

// A file changed within the file system's timestamp granularity of the moment
// it was read could change again without any stat field showing it, so such a
// version is never trusted from the cache. Whole-second timestamps mean a
// coarse file system.
constexpr long kFineMarginNs = 50'000'000;
constexpr long kCoarseMarginNs = 2'000'000'000;

long long Nanoseconds(const timespec &time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

bool SettledBefore(const struct stat &status, const timespec &readStart) {
    const bool coarse = status.st_mtim.tv_nsec == 0 && status.st_ctim.tv_nsec == 0;
    const long long margin = coarse ? kCoarseMarginNs : kFineMarginNs;
    const long long latest = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
    return latest + margin < Nanoseconds(readStart);
}

class ServiceCache {
public:
    ServicePtr Find(const std::string &path, const StatKey &key) {
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto found = entries_.find(path);
        if (found == entries_.end() || !(found->second.key == key)) {
            return nullptr;
        }
        return found->second.file;
    }

    void Store(const std::string &path, const StatKey &key, ServicePtr file) {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (entries_.size() >= kCacheLimit) {
            entries_.clear();
        }
        entries_.insert_or_assign(path, CacheEntry{key, std::move(file)});
    }

    void Forget(const std::string &path) {
        const std::lock_guard<std::mutex> guard(mutex_);
        entries_.erase(path);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, CacheEntry> entries_;
};

ServiceCache &Cache() {
    static ServiceCache cache;
    return cache;
}

// Parses service text; nullptr with the fault logged and kErrMalformedFile
// recorded when it does not parse.
ServicePtr ParseOrFail(const std::string &text, const std::string &path) {
    Parsed<ServiceFile> parsed = ParseServiceFile(text);
    if (const ParseError *fault = std::get_if<ParseError>(&parsed)) {
        ReportMalformed(path, fault->line, fault->message);
        return nullptr;
    }
    return std::make_shared<const ServiceFile>(std::move(std::get<ServiceFile>(parsed)));
}

// The services folder; nullopt with the error recorded (a missing folder
// holds no service).
std::optional<Folder> ServicesFolder() {
    std::optional<Folder> folder = Folder::OfRoot("services");
    if (!folder && errno == ENOENT) {
        STANDIN_ERROR(kErrNoService);
    }
    return folder;
}

// Whether the service's file is there, without following a link: a link,
// FIFO or folder in its place is refused by name.
bool ServiceFileThere(const Folder &services, std::string_view name, struct stat &status) {
    if (!StatInFolder(services, name, status)) {
        STANDIN_ERROR(errno == ENOENT || errno == ENOTDIR ? kErrNoService : kErrIo);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        RefuseNotRegular(services.PathOf(name), status, false);
        return false;
    }
    return true;
}

ServicePtr ReadAndCache(const Folder &services, std::string_view name, const std::string &path) {
    timespec readStart{};
    clock_gettime(CLOCK_REALTIME, &readStart);
    const FileText current = ReadFileText(services, name, kServiceFileLimit);
    if (current.outcome == ReadOutcome::kMissing) {
        STANDIN_ERROR(kErrNoService);
        return nullptr;
    }
    if (current.outcome == ReadOutcome::kFailed) {
        return nullptr;
    }
    ServicePtr file = ParseOrFail(current.text, path);
    if (file == nullptr) {
        return nullptr;
    }
    if (SettledBefore(current.status, readStart)) {
        Cache().Store(path, KeyOf(current.status), file);
    } else {
        Cache().Forget(path);
    }
    return file;
}

}  // namespace

bool ServiceExists(std::string_view name) {
    const std::optional<Folder> services = ServicesFolder();
    struct stat status {};
    return services && ServiceFileThere(*services, name, status);
}

ServicePtr LoadService(const char *name) {
    if (!CheckName(name)) {
        return nullptr;
    }
    const std::optional<Folder> services = ServicesFolder();
    struct stat status {};
    if (!services || !ServiceFileThere(*services, name, status)) {
        return nullptr;
    }
    const std::string path = services->PathOf(name);
    if (ServicePtr cached = Cache().Find(path, KeyOf(status))) {
        return cached;
    }
    return ReadAndCache(*services, name, path);
}

int UpdateService(const char *name, const std::function<EditOutcome(ServiceFile &)> &edit) {
    if (!CheckName(name)) {
        return -1;
    }
    const std::optional<Folder> services = ServicesFolder();
    struct stat status {};
    if (!services || !ServiceFileThere(*services, name, status)) {
        return -1;  // before the lock, which would leave a lock file for a name of nothing
    }
    const std::optional<FileLock> lock = FileLock::Acquire(*services, LockFileName(name));
    if (!lock) {
        return -1;
    }
    const FileText current = ReadFileText(*services, name, kServiceFileLimit);
    if (current.outcome == ReadOutcome::kMissing) {
        return STANDIN_FAIL(kErrNoService);
    }
    if (current.outcome == ReadOutcome::kFailed) {
        return -1;
    }
    const std::string path = services->PathOf(name);
    Parsed<ServiceFile> parsed = ParseServiceFile(current.text);
    ServiceFile *file = std::get_if<ServiceFile>(&parsed);
    if (file == nullptr) {
        // A file a person broke is left for that person to mend, not overwritten.
        const ParseError &fault = std::get<ParseError>(parsed);
        ReportMalformed(path, fault.line, fault.message);
        return -1;
    }
    const EditOutcome outcome = edit(*file);
    if (outcome == EditOutcome::kFailed) {
        return -1;
    }
    if (outcome == EditOutcome::kUnchanged) {
        return 0;
    }
    const std::string text = FormatIni(file->document);
    // Never write a file that would not read back.
    if (ParseOrFail(text, path) == nullptr) {
        return -1;
    }
    return ReplaceFileAtomically(*services, name, text, kServiceFileLimit) ? 0 : -1;
}

namespace {

struct ListRead {
    std::string servicePath;
    int category;
    std::vector<std::string> entries;
};

constexpr std::size_t kRememberedReads = 16;

// Per thread: a read and the write that follows it happen in one thread.
std::deque<ListRead> &ListReads() {
    thread_local std::deque<ListRead> reads;
    return reads;
}

}  // namespace

void RememberListRead(const std::string &servicePath, int category,
                      const std::vector<std::string> &entries) {
    std::deque<ListRead> &reads = ListReads();
    std::erase_if(reads, [&](const ListRead &read) {
        return read.category == category && read.servicePath == servicePath;
    });
    if (reads.size() == kRememberedReads) {
        reads.pop_front();
    }
    reads.push_back(ListRead{servicePath, category, entries});
}

std::optional<std::vector<std::string>> TakeListRead(const std::string &servicePath, int category) {
    std::deque<ListRead> &reads = ListReads();
    for (auto read = reads.begin(); read != reads.end(); ++read) {
        if (read->category == category && read->servicePath == servicePath) {
            std::vector<std::string> entries = std::move(read->entries);
            reads.erase(read);
            return entries;
        }
    }
    return std::nullopt;
}

namespace {

// What changed from one list to another: entries taken away and entries
// added, each in list order.
struct ListEdit {
    std::vector<std::string> removed;
    std::vector<std::string> added;
};

// The entries of `list` with one occurrence of each entry of `taken` left out.
std::vector<std::string> WithoutEach(const std::vector<std::string> &list,
                                     const std::vector<std::string> &taken) {
    std::unordered_map<std::string_view, int> pending;
    for (const std::string &entry : taken) {
        ++pending[entry];
    }
    std::vector<std::string> kept;
    for (const std::string &entry : list) {
        const auto found = pending.find(entry);
        if (found != pending.end() && found->second > 0) {
            --found->second;
        } else {
            kept.push_back(entry);
        }
    }
    return kept;
}

// Beyond this many cells the match table would cost too much memory; the
// edit is then counted per entry, without order.
constexpr std::size_t kLargestMatchTable = std::size_t{1} << 22;

// The edit from `from` to `to` along a longest common subsequence. On a tie
// an entry of `from` is taken away rather than one of `to` added, so an entry
// moved to the end counts as taken away and appended, as a rename does.
ListEdit EditBetween(const std::vector<std::string> &from, const std::vector<std::string> &to) {
    const std::size_t rows = from.size();
    const std::size_t columns = to.size();
    if ((rows + 1) * (columns + 1) > kLargestMatchTable) {
        return ListEdit{WithoutEach(from, to), WithoutEach(to, from)};
    }
    // common[i][j]: length of a longest common subsequence of from[i..] and to[j..].
    std::vector<std::uint32_t> common((rows + 1) * (columns + 1), 0);
    const auto at = [&common, columns](std::size_t i, std::size_t j) -> std::uint32_t & {
        return common[i * (columns + 1) + j];
    };
    for (std::size_t i = rows; i-- > 0;) {
        for (std::size_t j = columns; j-- > 0;) {
            at(i, j) =
                from[i] == to[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    ListEdit edit;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < rows && j < columns) {
        if (from[i] == to[j]) {
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            edit.removed.push_back(from[i++]);
        } else {
            edit.added.push_back(to[j++]);
        }
    }
    edit.removed.insert(edit.removed.end(), from.begin() + static_cast<std::ptrdiff_t>(i),
                        from.end());
    edit.added.insert(edit.added.end(), to.begin() + static_cast<std::ptrdiff_t>(j), to.end());
    return edit;
}

}  // namespace

std::vector<std::string> MergeListWrite(const std::vector<std::string> &base,
                                        const std::vector<std::string> &current,
                                        const std::vector<std::string> &wanted) {
    if (current == base) {
        return wanted;
    }
    const ListEdit mine = EditBetween(base, wanted);
    const ListEdit theirs = EditBetween(base, current);
    // A change both writers made is made once.
    std::vector<std::string> merged =
        WithoutEach(current, WithoutEach(mine.removed, theirs.removed));
    for (std::string &entry : WithoutEach(mine.added, theirs.added)) {
        merged.push_back(std::move(entry));
    }
    return merged;
}

bool RunHookProgram(std::string_view program, int action) {
    const char *word = ActionWord(action);
    const std::string resolved = ResolveProgram(program);
    const bool succeeded = RunToSuccess(resolved, {word});
    Journal(succeeded ? "hook" : "hook-failed", resolved, word);
    return succeeded;
}

bool RunOwnHook(const ServiceRecord &record, int action) {
    const auto hook = record.hooks.find(action);
    return hook == record.hooks.end() || RunHookProgram(hook->second, action);
}

}  // namespace tesk::standin
