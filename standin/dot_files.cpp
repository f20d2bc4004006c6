/*
 * Turns a file's name into a stable hash, from which both its temporary file's name and its lock
 * byte are made.
 */
#include "dot_files.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace tesk::standin {

std::uint64_t StableHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

namespace {

std::string DotFileName(std::string_view name, const char *suffix) {
    // With "tmp" the name takes 22 bytes: dot, 16 hex digits, dot, suffix and terminator.
    char text[40];
    static_cast<void>(
        std::snprintf(text, sizeof text, ".%016" PRIx64 ".%s", StableHash(name), suffix));
    return text;
}

}  // namespace

std::string TemporaryFileName(std::string_view name) { return DotFileName(name, "tmp"); }

std::int64_t LockByte(std::string_view name) {
    // The shift keeps the offset non-negative; hashes 6 and 7 both give byte 3.
    return static_cast<std::int64_t>(StableHash(name) >> 1U);
}

}  // namespace tesk::standin
