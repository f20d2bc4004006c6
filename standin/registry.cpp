#include "registry.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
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

// The cached file when two stats without following a link (services/ and
// the file) show the version that was read: opening the folder costs more
// than the rest of a cached read. Anything else takes the full way, which
// refuses and reports what is wrong.
ServicePtr CachedVersion(const std::string &path) {
    struct stat folder {};
    struct stat status {};
    if (lstat(ServicesDir().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    return Cache().Find(path, KeyOf(status));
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
    if (ServicePtr cached = CachedVersion(ServicePath(name))) {
        return cached;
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

namespace {

// A service's file as read afresh under its write lock.
struct LockedService {
    std::string name;
    std::string path;  // for messages
    FileLock lock;
    std::string text;
    ServiceFile file;
};

std::optional<LockedService> ReadLocked(const char *name) {
    if (!CheckName(name)) {
        return std::nullopt;
    }
    std::optional<Folder> services = ServicesFolder();
    struct stat status {};
    if (!services || !ServiceFileThere(*services, name, status)) {
        return std::nullopt;  // before the lock, which would leave a lock file for a name of
                              // nothing
    }
    std::optional<FileLock> lock = FileLock::Acquire(*services, LockFileName(name));
    if (!lock) {
        return std::nullopt;
    }
    FileText current = ReadFileText(*services, name, kServiceFileLimit);
    if (current.outcome == ReadOutcome::kMissing) {
        STANDIN_ERROR(kErrNoService);
        return std::nullopt;
    }
    if (current.outcome == ReadOutcome::kFailed) {
        return std::nullopt;
    }
    Parsed<ServiceFile> parsed = ParseServiceFile(current.text);
    ServiceFile *file = std::get_if<ServiceFile>(&parsed);
    if (file == nullptr) {
        // A file a person broke is left for that person to mend, not overwritten.
        const ParseError &fault = std::get<ParseError>(parsed);
        ReportMalformed(services->PathOf(name), fault.line, fault.message);
        return std::nullopt;
    }
    return LockedService{name, services->PathOf(name), std::move(*lock), std::move(current.text),
                         std::move(*file)};
}

// Replaces the service's file in the services folder as it is now: a hook
// that ran since the read may have put another file system there.
bool WriteText(const LockedService &service, std::string_view text) {
    const std::optional<Folder> services = ServicesFolder();
    return services && ReplaceFileAtomically(*services, service.name, text, kServiceFileLimit);
}

bool WriteDocument(const LockedService &service) {
    const std::string text = FormatIni(service.file.document);
    // Never write a file that would not read back.
    return ParseOrFail(text, service.path) != nullptr && WriteText(service, text);
}

// The calling thread's last error, put back after a later failure would
// hide it.
class KeptError {
public:
    KeptError() : code_(TLIBCErrGet()), file_(TLIBCErrorGetFile()), line_(TLIBCErrorGetLine()) {}
    void Restore() const { TLIBCErrSetEx(code_, file_.c_str(), line_); }

private:
    int code_;
    std::string file_;
    int line_;
};

}  // namespace

int UpdateService(const char *name, const std::function<EditOutcome(ServiceFile &)> &edit) {
    std::optional<LockedService> service = ReadLocked(name);
    if (!service) {
        return -1;
    }
    const EditOutcome outcome = edit(service->file);
    if (outcome == EditOutcome::kFailed) {
        return -1;
    }
    if (outcome == EditOutcome::kUnchanged) {
        return 0;
    }
    return WriteDocument(*service) ? 0 : -1;
}

int UpdateServiceBeforeHook(const char *name, const std::function<EditOutcome(ServiceFile &)> &edit,
                            const std::function<bool(const ServiceRecord &)> &hook) {
    std::optional<LockedService> service = ReadLocked(name);
    if (!service) {
        return -1;
    }
    const EditOutcome outcome = edit(service->file);
    if (outcome != EditOutcome::kChanged) {
        return outcome == EditOutcome::kFailed ? -1 : 0;
    }
    if (!WriteDocument(*service)) {
        return -1;  // nothing recorded, so the hook must not run
    }
    if (hook(service->file.record)) {
        return 0;
    }
    const KeptError hookError;
    if (!WriteText(*service, service->text)) {
        hookError.Restore();  // the change stays recorded: the safe side
    }
    return -1;
}

bool RunHookProgram(std::string_view program, int action) {
    const std::optional<std::chrono::milliseconds> limit = HookTimeLimit();
    if (!limit) {
        return false;
    }
    const char *word = ActionWord(action);
    const std::string resolved = ResolveProgram(program);
    const ProgramEnd end = RunToSuccess(resolved, {word}, *limit, LocksHeldByThisThread());
    Journal(JournalActionOf(end, "hook"), resolved, word);
    return end == ProgramEnd::kSucceeded;
}

bool RunOwnHook(const ServiceRecord &record, int action) {
    const auto hook = record.hooks.find(action);
    return hook == record.hooks.end() || RunHookProgram(hook->second, action);
}

}  // namespace tesk::standin
