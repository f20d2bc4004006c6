#include "registry.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <variant>

#include "service_cache.h"
#include "standin_internal.h"

namespace tesk::standin {

namespace {

// Parses service text; nullptr with the fault logged under the file's path
// (`pathOf()`, built only then) and kErrMalformedFile recorded when it does
// not parse.
template <typename PathOf>
ServicePtr ParseOrReport(std::string_view text, const PathOf &pathOf) {
    Parsed<CompactRecord> parsed = ParseCompactRecord(text);
    if (const ParseError *fault = std::get_if<ParseError>(&parsed)) {
        ReportMalformed(pathOf(), fault->line, fault->message);
        return nullptr;
    }
    return std::make_shared<const CompactRecord>(std::move(std::get<CompactRecord>(parsed)));
}

ServicePtr ParseOrFail(const std::string &text, const std::string &path) {
    return ParseOrReport(text, [&path]() { return path; });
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

FolderFile FileIn(const Folder &services, std::string_view name) {
    struct stat folder {};
    fstat(services.fd(), &folder);
    return FolderFile::In(folder.st_dev, folder.st_ino, name);
}

// The record of a file just read (nullptr with the error recorded when it
// was not read or does not parse), offered to the cache when it is settled.
ServicePtr RecordOfRead(const FileView &current, const Folder &services, const FolderFile &where) {
    if (current.outcome == ReadOutcome::kMissing) {
        STANDIN_ERROR(kErrNoService);
        return nullptr;
    }
    if (current.outcome == ReadOutcome::kFailed) {
        return nullptr;
    }
    ServicePtr file = ParseOrReport(current.text, [&]() { return services.PathOf(where.name); });
    if (file == nullptr) {
        return nullptr;
    }
    if (SettledBefore(current.status, current.readStart)) {
        service_cache::Offer(where, StatKey::Of(current.status), file);
    } else {
        service_cache::Forget(where);
    }
    return file;
}

ServicePtr ReadAndCache(const Folder &services, const FolderFile &where) {
    const FileText current = ReadFileText(services, where.name, kServiceFileLimit);
    return RecordOfRead(ViewOf(current), services, where);
}

// The record of the version `status` shows, from the cache or read now.
ServicePtr CachedOrRead(const Folder &services, const FolderFile &where,
                        const struct stat &status) {
    if (ServicePtr cached = service_cache::Find(where, StatKey::Of(status))) {
        return cached;
    }
    return ReadAndCache(services, where);
}

// Bumped by every listing of services/, so that every thread opens the
// folder anew after one.
std::atomic<unsigned> gListings{0};

// The services folder a thread read through last, held open, so that a read
// of a cached service costs one fstatat of its file in it. It is opened anew
// when the root changes, after a listing, and whenever a file is not found
// as expected in it, which takes the full way that refuses and reports.
struct HeldServices {
    std::string root;
    unsigned listing = 0;
    std::shared_ptr<const Folder> folder;
    dev_t device = 0;
    ino_t inode = 0;
};

HeldServices &ThreadServices() {
    thread_local HeldServices held;
    return held;
}

// The thread's held folder when it is still the one to use; nullptr otherwise.
const HeldServices *CurrentServices() {
    const HeldServices &held = ThreadServices();
    if (!held.folder || held.listing != gListings.load(std::memory_order_relaxed) ||
        !IsRootDir(held.root)) {
        return nullptr;
    }
    return &held;
}

void HoldServices(Folder services) {
    HeldServices &held = ThreadServices();
    struct stat folder {};
    if (fstat(services.fd(), &folder) != 0) {
        held.folder.reset();
        return;
    }
    held.root = RootDir();
    held.listing = gListings.load(std::memory_order_relaxed);
    held.device = folder.st_dev;
    held.inode = folder.st_ino;
    held.folder = std::make_shared<const Folder>(std::move(services));
}

// A file that no cache holds, read through the held folder with no stat
// before: the fstat of what it opened gives the version. nullopt with
// nothing recorded when there is no regular file of that name in it.
std::optional<ServicePtr> ReadUncached(const Folder &services, const FolderFile &where) {
    const std::optional<FileView> current =
        ReadIfRegularFile(services, where.name, kServiceFileLimit);
    if (!current) {
        return std::nullopt;
    }
    return RecordOfRead(*current, services, where);
}

// The cached or freshly read file through the held folder (nullptr with the
// error recorded when it cannot be read); nullopt with nothing recorded when
// the held folder cannot tell (no held folder, or no regular file of that
// name in it).
std::optional<ServicePtr> ThroughHeldFolder(std::string_view name) {
    const HeldServices *held = CurrentServices();
    if (held == nullptr) {
        return std::nullopt;
    }
    const FolderFile where = FolderFile::In(held->device, held->inode, name);
    if (!service_cache::MayHold(where)) {
        return ReadUncached(*held->folder, where);
    }
    struct stat status {};
    if (!StatInFolder(*held->folder, name, status) || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return CachedOrRead(*held->folder, where, status);
}

}  // namespace

void ForgetHeldServicesFolders() { gListings.fetch_add(1, std::memory_order_relaxed); }

bool ServiceExists(std::string_view name) {
    struct stat status {};
    const HeldServices *held = CurrentServices();
    if (held != nullptr && StatInFolder(*held->folder, name, status) && S_ISREG(status.st_mode)) {
        return true;
    }
    const std::optional<Folder> services = ServicesFolder();
    return services && ServiceFileThere(*services, name, status);
}

ServicePtr LoadService(const char *name) {
    const std::optional<std::string_view> checked = CheckedName(name);
    if (!checked) {
        return nullptr;
    }
    if (std::optional<ServicePtr> file = ThroughHeldFolder(*checked)) {
        return *file;
    }
    // The full way: opens the folder anew and refuses what is wrong.
    std::optional<Folder> services = ServicesFolder();
    struct stat status {};
    if (!services || !ServiceFileThere(*services, *checked, status)) {
        return nullptr;
    }
    ServicePtr file = CachedOrRead(*services, FileIn(*services, *checked), status);
    HoldServices(std::move(*services));
    return file;
}

namespace {

// The services folder a write goes through, with the key of its files in
// the cache: the folder this thread holds for its reads while one stat of
// the folder's path shows that it is still the folder there (a link, a mount
// or another folder put in its place shows in that stat), else the folder
// there now, opened for this write alone, so that no file system mounted
// over it meanwhile is kept busy. nullopt with the error recorded (a missing
// folder holds no service).
struct WriteFolder {
    std::shared_ptr<const Folder> folder;
    dev_t device;
    ino_t inode;
    LockFileUse lockFile;  // kept open for the folder this thread holds for its reads
};

std::optional<WriteFolder> ServicesFolderToWrite() {
    if (const HeldServices *held = CurrentServices()) {
        // The lock file kept for the held folder found at its path proves the
        // folder there too: one stat for both.
        if (FileLock::KeptFileIsAt(ServicesDir() + "/" + kWriteLockFile, held->device,
                                   held->inode)) {
            return WriteFolder{held->folder, held->device, held->inode, LockFileUse::kKeptChecked};
        }
        struct stat status {};
        if (fstatat(AT_FDCWD, ServicesDir().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode) && status.st_dev == held->device &&
            status.st_ino == held->inode) {
            return WriteFolder{held->folder, held->device, held->inode, LockFileUse::kKeep};
        }
    }
    std::optional<Folder> opened = ServicesFolder();
    struct stat status {};
    if (!opened) {
        return std::nullopt;
    }
    if (fstat(opened->fd(), &status) != 0) {
        STANDIN_ERROR(kErrIo);
        return std::nullopt;
    }
    return WriteFolder{std::make_shared<const Folder>(std::move(*opened)), status.st_dev,
                       status.st_ino, LockFileUse::kOpenNow};
}

// A service's file as read afresh under its write lock, with the folder it
// was read from.
struct LockedService {
    std::string name;
    std::string path;  // for messages
    WriteFolder services;
    unsigned programsAtRead;
    mode_t mode;
    FileLock lock;
    std::string text;
    ServiceFile file;
};

// The file as the calling thread read it last, when one stat shows that the
// file there is still that version, proved as the cache's entries are: the
// same inode, size and times, settled when it was read. Otherwise read now.
FileText ReadAgainUnderLock(const Folder &services, std::string_view name) {
    const LastRead &last = LastReadByThisThread();
    struct stat status {};
    if (last.name != name || !StatInFolder(services, name, status) || !S_ISREG(status.st_mode) ||
        !(StatKey::Of(status) == StatKey::Of(last.status)) ||
        !SettledBefore(last.status, last.readStart)) {
        return ReadFileText(services, name, kServiceFileLimit);
    }
    FileText file;
    file.outcome = ReadOutcome::kRead;
    file.status = status;
    file.readStart = last.readStart;
    file.text = last.text;
    return file;
}

std::optional<LockedService> ReadLocked(const char *name) {
    if (!CheckName(name)) {
        return std::nullopt;
    }
    std::optional<WriteFolder> folder = ServicesFolderToWrite();
    if (!folder) {
        return std::nullopt;
    }
    const Folder &services = *folder->folder;
    std::optional<FileLock> lock = FileLock::Acquire(services, name, folder->lockFile);
    if (!lock) {
        return std::nullopt;
    }
    FileText current = ReadAgainUnderLock(services, name);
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
        ReportMalformed(services.PathOf(name), fault.line, fault.message);
        return std::nullopt;
    }
    std::string path = services.PathOf(name);
    return LockedService{name,
                         std::move(path),
                         std::move(*folder),
                         ProgramsStartedByThisThread(),
                         static_cast<mode_t>(current.status.st_mode & 07777),
                         std::move(*lock),
                         std::move(current.text),
                         std::move(*file)};
}

// The service file written by the last call of this thread that wrote one,
// so that a caller can take the state a call left without reading the file
// again.
struct CallWrite {
    unsigned call = 0;
    unsigned writes = 0;    // of service files in that call
    unsigned programs = 0;  // started by this thread when it last wrote
    std::string root;
    std::string name;
    ServicePtr proven;  // nullptr when the last write did not prove its version
};
thread_local CallWrite tCallWrite;

void NoteWrite(std::string_view name, ServicePtr proven) {
    CallWrite &last = tCallWrite;
    if (last.call != tCallsBegun) {
        last.call = tCallsBegun;
        last.writes = 0;
    }
    ++last.writes;
    last.programs = ProgramsStartedByThisThread();
    last.root = RootDir();
    last.name = name;
    last.proven = std::move(proven);
}

// Replaces the service's file and, when `parsed` is given and the write
// proves to have put exactly that version in place, makes it the file's
// cache entry, so that the next read of it costs one fstatat. That entry is
// keyed like any other by the stat of the version written, taken after the
// rename with its nanosecond-exact modification time checked (see
// ReplaceFileAndStat): another writer's rename gives a new inode and an edit
// in place a new modification time, so neither is hidden by the entry, even
// within the same clock tick.
//
// The write goes to the folder the file was read from, unless a program ran
// since (a hook may have put another file system there): then to the
// services folder there now.
bool WriteText(const LockedService &service, std::string_view text, const ServicePtr &parsed) {
    std::optional<WriteFolder> now;
    if (ProgramsStartedByThisThread() != service.programsAtRead) {
        now = ServicesFolderToWrite();
        if (!now) {
            return false;
        }
    }
    const WriteFolder &services = now ? *now : service.services;
    const PlacedFile placed =
        ReplaceFileAndStat(*services.folder, service.name, text, kServiceFileLimit, service.mode);
    const bool proven = placed.status && parsed != nullptr;
    if (proven) {
        service_cache::Store(FolderFile::In(services.device, services.inode, service.name),
                             StatKey::Of(*placed.status), parsed);
    }
    NoteWrite(service.name, proven ? parsed : nullptr);
    return placed.written;
}

bool WriteDocument(const LockedService &service) {
    const std::string text = FormatIni(service.file.document);
    // Never write a file that would not read back.
    const ServicePtr parsed = ParseOrFail(text, service.path);
    return parsed != nullptr && WriteText(service, text, parsed);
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

ServicePtr StateLeftByThisThreadsCall(std::string_view name) {
    const CallWrite &last = tCallWrite;
    const bool vouched = last.call == tCallsBegun && last.writes == 1 && last.proven != nullptr &&
                         last.name == name && last.programs == ProgramsStartedByThisThread() &&
                         IsRootDir(last.root);
    return vouched ? last.proven : nullptr;
}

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
    if (!WriteText(*service, service->text, nullptr)) {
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
