// Names of the dot files the stand-in keeps beside a file it writes: the
// lock file of its folder and the temporary file of its atomic replacement.
// Free of I/O, so that tests can tell those files apart from the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::standin {

// 64-bit FNV-1a: the same in every process, build and machine, as names that
// several processes must agree on need to be.
std::uint64_t StableHash(std::string_view text);

// The fixed-length name of the temporary file of a file's atomic
// replacement, made from a hash of the file's name, so that it fits the
// file-name limit whatever the name's length (every name up to 255 bytes can
// be written), and begins with '.', so that no listing of the folder takes it
// for a file of its own.
std::string TemporaryFileName(std::string_view name);

// Locks are bytes of one lock file per folder, each at an offset made from
// the same hash as the temporary file's name (its top bit dropped, as a file
// offset is signed): two names with one hash share their byte (and their
// temporary file), which only makes their writers take turns. The write
// locks of a folder's files are bytes of its `.write.lock`, the restart
// locks of all services bytes of `locks/.restart.lock`.
inline constexpr const char *kWriteLockFile = ".write.lock";
inline constexpr const char *kRestartLockFile = ".restart.lock";
std::int64_t LockByte(std::string_view name);

}  // namespace tesk::standin
