// The order of the system calls behind every file the stand-in replaces:
// the new text is synced in its temporary file before the rename puts it in
// place, and the folder is synced after the rename, so that a power cut
// leaves the old file or the new one, never an empty or a half one.
//
// This program defines fsync, fdatasync, rename, renameat and renameat2
// itself: the stand-in library's calls bind to them, they note the call with
// the absolute paths involved (read back through /proc/self/fd, so that
// opening files by path or relative to a folder descriptor makes no
// difference) and forward to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "standin_root.h"

namespace {

struct SyscallRecord {
    std::string call;  // "sync" or "rename"
    std::string path;  // the synced file or folder, or the rename's source
    std::string target;
};

std::mutex gMutex;
bool gRecording = false;
std::vector<SyscallRecord> gRecords;

std::string ReadLink(const std::string &link) {
    char path[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    return length < 0 ? "(" + link + ")" : std::string(path, static_cast<std::size_t>(length));
}

std::string PathOfDescriptor(int fd) {
    return fd == AT_FDCWD ? ReadLink("/proc/self/cwd")
                          : ReadLink("/proc/self/fd/" + std::to_string(fd));
}

// The absolute form of `path` taken relative to `folderFd`, its folder part
// resolved so that it compares with what /proc shows.
std::string AbsolutePath(int folderFd, const char *path) {
    std::string whole = path;
    if (whole.empty() || whole[0] != '/') {
        whole = PathOfDescriptor(folderFd) + "/" + whole;
    }
    const std::size_t slash = whole.rfind('/');
    char folder[PATH_MAX];
    const std::string folderPart = slash == 0 ? "/" : whole.substr(0, slash);
    if (realpath(folderPart.c_str(), folder) == nullptr) {
        return whole;
    }
    return std::string(folder) + whole.substr(slash);
}

void Note(SyscallRecord record) {
    const std::lock_guard<std::mutex> lock(gMutex);
    if (gRecording) {
        gRecords.push_back(std::move(record));
    }
}

template <typename F>
F Next(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    Note({"sync", PathOfDescriptor(fd), ""});
    static const auto next = Next<int (*)(int)>("fsync");
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    Note({"sync", PathOfDescriptor(fd), ""});
    static const auto next = Next<int (*)(int)>("fdatasync");
    return next(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept {
    Note({"rename", AbsolutePath(AT_FDCWD, from), AbsolutePath(AT_FDCWD, to)});
    static const auto next = Next<int (*)(const char *, const char *)>("rename");
    return next(from, to);
}

extern "C" int renameat(int fromFd, const char *from, int toFd, const char *to) noexcept {
    Note({"rename", AbsolutePath(fromFd, from), AbsolutePath(toFd, to)});
    static const auto next = Next<int (*)(int, const char *, int, const char *)>("renameat");
    return next(fromFd, from, toFd, to);
}

extern "C" int renameat2(int fromFd, const char *from, int toFd, const char *to,
                         unsigned int flags) noexcept {
    Note({"rename", AbsolutePath(fromFd, from), AbsolutePath(toFd, to)});
    static const auto next =
        Next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    return next(fromFd, from, toFd, to, flags);
}

namespace {

std::string Canonical(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The records from a call of `write`, made with recording on.
std::vector<SyscallRecord> Recorded(const std::function<void()> &write) {
    {
        const std::lock_guard<std::mutex> lock(gMutex);
        gRecords.clear();
        gRecording = true;
    }
    write();
    const std::lock_guard<std::mutex> lock(gMutex);
    gRecording = false;
    return gRecords;
}

std::string Describe(const std::vector<SyscallRecord> &records) {
    std::string text;
    for (const SyscallRecord &record : records) {
        text += "  " + record.call + " " + record.path +
                (record.target.empty() ? "" : " -> " + record.target) + "\n";
    }
    return text;
}

// Whether the records hold, in this order: a sync of some file F, the
// rename of F onto `target`, and a sync of the target's folder.
bool SyncedRenamedSynced(const std::vector<SyscallRecord> &records, const std::string &target) {
    const std::string folder = target.substr(0, target.rfind('/'));
    for (std::size_t rename = 0; rename < records.size(); ++rename) {
        if (records[rename].call != "rename" || records[rename].target != target) {
            continue;
        }
        bool fileSynced = false;
        for (std::size_t i = 0; i < rename; ++i) {
            fileSynced = fileSynced ||
                         (records[i].call == "sync" && records[i].path == records[rename].path);
        }
        bool folderSynced = false;
        for (std::size_t i = rename + 1; i < records.size(); ++i) {
            folderSynced = folderSynced || (records[i].call == "sync" && records[i].path == folder);
        }
        if (fileSynced && folderSynced) {
            return true;
        }
    }
    return false;
}

struct DurableWrite {
    std::string name;
    std::string relativePath;  // the file replaced, under the root
    std::function<void(StandinRoot &)> prepare;
    std::function<int(StandinRoot &)> write;
};

void PrintTo(const DurableWrite &write, std::ostream *os) { *os << write.name; }

class DurableWriteTest : public StandinTest, public testing::WithParamInterface<DurableWrite> {};

// Both of the stand-in's writers: a key/value file (new and existing) and a
// service file of the registry.
INSTANTIATE_TEST_SUITE_P(
    EveryWriter, DurableWriteTest,
    testing::Values(
        DurableWrite{"NewKeyValueFile", "service_volume.map", [](StandinRoot &) {},
                     [](StandinRoot &root) {
                         return TLIBCFileSetKeyValue(root.Path("service_volume.map").c_str(), "smb",
                                                     "uuid-1", 0);
                     }},
        DurableWrite{
            "ExistingKeyValueFile", "service_volume.map",
            [](StandinRoot &root) { root.WriteFile("service_volume.map", "nfs=uuid-0\n"); },
            [](StandinRoot &root) {
                return TLIBCFileSetKeyValue(root.Path("service_volume.map").c_str(), "smb",
                                            "uuid-1", 0);
            }},
        DurableWrite{"ServiceFile", "services/a",
                     [](StandinRoot &root) { root.WriteService("a", "[service]\nstatus = 1\n"); },
                     [](StandinRoot &) { return TLIBServicecfgRunKeySet("a", 3); }}),
    [](const testing::TestParamInfo<DurableWrite> &param) { return param.param.name; });

TEST_P(DurableWriteTest, SyncsTheTemporaryFileThenRenamesThenSyncsTheFolder) {
    GetParam().prepare(root());
    int result = -1;
    const std::vector<SyscallRecord> records = Recorded([&] { result = GetParam().write(root()); });

    ASSERT_EQ(result, 0);
    const std::string target = Canonical(root().Path(GetParam().relativePath));
    EXPECT_TRUE(SyncedRenamedSynced(records, target))
        << "expected a sync of the temporary file, its rename onto " << target
        << " and a sync of the folder, in that order; the calls were:\n"
        << Describe(records);
}

}  // namespace
