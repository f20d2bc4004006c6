// Names of the dot files the stand-in keeps beside a file it writes: its
// write lock and the temporary file of its atomic replacement. Free of I/O,
// so that tests can tell those files apart from the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesk::standin {

// 64-bit FNV-1a: the same in every process, build and machine, as names that
// several processes must agree on need to be.
std::uint64_t StableHash(std::string_view text);

// Fixed-length names made from a hash of the file's name, so that they fit
// the file-name limit whatever the name's length (every name up to 255 bytes
// can be written), and begin with '.', so that no listing of the folder takes
// them for files of its own. Two names with one hash share their lock and
// temporary file, which only makes their writers take turns.
std::string LockFileName(std::string_view name);
std::string TemporaryFileName(std::string_view name);

// The restart locks of all services are bytes of this one file of locks/,
// each at an offset made from the same hash (its top bit dropped, as a file
// offset is signed): two names with one hash share their byte, which only
// makes their control actions take turns.
inline constexpr const char *kRestartLockFile = ".restart.lock";
std::int64_t RestartLockByte(std::string_view name);

}  // namespace tesk::standin
