// The cache of parsed service files: which versions of a file may be
// answered without reading it again, and where their records are kept.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

#include "compact_record.h"

namespace tesk::standin {

using ServicePtr = std::shared_ptr<const CompactRecord>;

// What one stat tells of a file version; a rename, a rewrite or an edit in
// place changes at least one field.
struct StatKey {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;

    static StatKey Of(const struct stat &status);
    bool operator==(const StatKey &other) const;
};

// Whether a version read at `readStart` may be answered later from what was
// read: a file changed within the file system's timestamp granularity of the
// moment it was read could change again without any stat field showing it.
bool SettledBefore(const struct stat &status, const timespec &readStart);

// A file of a services folder, found by the folder's device and inode and
// the file's name, so that finding it costs no path, with their hash made
// once for every lookup a call makes of the file.
struct FolderFile {
    dev_t device;
    ino_t inode;
    std::string_view name;
    std::uint64_t hash;

    static FolderFile In(dev_t device, ino_t inode, std::string_view name);
};

// The records of file versions that may be trusted. Each thread also keeps
// the last one it was answered, so that the calls a caller makes in a row
// about one service (its status, its lists, its hooks) take no lock and no
// lookup beyond the one stat that proves the version.
namespace service_cache {

// The record of that version of the file; nullptr when neither this
// thread's last answer nor the cache holds it.
ServicePtr Find(const FolderFile &file, const StatKey &version);

// Whether this thread's last answer or the cache holds a version of the
// file, so that a stat can prove it before the file is read.
bool MayHold(const FolderFile &file);

// A settled version just read and parsed. The cache keeps it only when the
// file was read before (the cache remembers a hash of each name read once),
// so that a command that reads each service once, a listing, keeps no copy
// of the registry, while the group calls that walk it several times read
// each file at most twice.
void Offer(const FolderFile &file, const StatKey &version, ServicePtr record);

// A version the stand-in wrote itself, kept at once: its caller is at work
// on the service.
void Store(const FolderFile &file, const StatKey &version, ServicePtr record);

// No version of the file is to be answered without reading it (it changed
// too recently to tell the next change from this one).
void Forget(const FolderFile &file);

}  // namespace service_cache

}  // namespace tesk::standin
