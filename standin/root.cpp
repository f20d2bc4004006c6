#include <cstdlib>
#include <cstring>

#include "parsers.h"
#include "standin_internal.h"

namespace tesk::standin {

namespace {

// Read on every call, so that one process (a test run) can switch roots.
const char *RootText() {
    const char *root = std::getenv("TESK_ROOT");
    return root != nullptr && root[0] != '\0' ? root : kDefaultRoot;
}

}  // namespace

std::string RootDir() { return RootText(); }

bool IsRootDir(std::string_view path) {
    // The root's text measured no further than the path: this runs on every
    // read, and a path with a NUL inside never reads past the root's end.
    const char *root = RootText();
    return strnlen(root, path.size() + 1) == path.size() &&
           std::memcmp(root, path.data(), path.size()) == 0;
}

std::string RootPath(std::string_view relative) {
    std::string path = RootDir();
    path += '/';
    path += relative;
    return path;
}

std::string ServicesDir() { return RootPath("services"); }

std::string ServicePath(std::string_view name) {
    std::string path = ServicesDir();
    path += '/';
    path += name;
    return path;
}

std::optional<std::string_view> CheckedName(const char *name) {
    // A null name reads as the empty one, which is refused.
    const std::string_view checked = name != nullptr ? name : "";
    if (!IsSafeName(checked)) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    return checked;
}

bool CheckName(const char *name) { return CheckedName(name).has_value(); }

bool CheckListEntry(const char *service, const char *entry) {
    if (entry == nullptr) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return false;
    }
    const char *fault = ListEntryFault(entry);
    if (fault == nullptr) {
        return true;
    }
    RefuseEntry("list entry", entry,
                "service [" + std::string(service != nullptr ? service : "") + "]", fault,
                "the service file");
    return false;
}

std::string ResolveProgram(std::string_view program) {
    if (!program.empty() && program.front() == '/') {
        return std::string(program);
    }
    return RootPath(program);
}

}  // namespace tesk::standin
