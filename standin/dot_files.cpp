#include "dot_files.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace tesk::standin {

namespace {

// 64-bit FNV-1a: the same in every process, build and machine, as names that
// several processes must agree on need to be.
std::uint64_t NameHash(std::string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string DotFileName(std::string_view name, const char *suffix) {
    char text[40];
    static_cast<void>(
        std::snprintf(text, sizeof text, ".%016" PRIx64 ".%s", NameHash(name), suffix));
    return text;
}

}  // namespace

std::string LockFileName(std::string_view name) { return DotFileName(name, "lock"); }

std::string TemporaryFileName(std::string_view name) { return DotFileName(name, "tmp"); }

}  // namespace tesk::standin
