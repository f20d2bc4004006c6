// The list each thread read last, so that its write back is refused when
// another writer changed that list in between: a caller's read and write
// back are two calls, and a change made between them would be lost in
// silence.
#include <syslog.h>

#include <optional>

#include "registry.h"
#include "standin_internal.h"

namespace tesk::standin {

namespace {

struct ListRead {
    std::string path;  // the service file's full path: the root may change between calls
    int category = 0;
    std::vector<std::string> entries;
};

// One per thread: a read of another list replaces it.
thread_local std::optional<ListRead> lastRead;

bool IsLastRead(const std::string &path, int category) {
    return lastRead && lastRead->category == category && lastRead->path == path;
}

}  // namespace

void RememberListRead(const char *name, int category, std::vector<std::string> entries) {
    lastRead = ListRead{ServicePath(name), category, std::move(entries)};
}

bool RefuseLostUpdate(const char *name, int category, const char *section,
                      const std::vector<std::string> &current) {
    if (!IsLastRead(ServicePath(name), category) || lastRead->entries == current) {
        return false;
    }
    syslog(LOG_ERR,
           "%s:%d Refused to write the [%s] list of service [%s]: another writer changed it "
           "since this thread read it, and writing it back would undo that change. Read the list "
           "again and make the change on what it holds now.",
           __FILE_NAME__, __LINE__, section, Printable(name).c_str());
    STANDIN_ERROR(kErrListChanged);
    Journal("list-changed", name, section);
    return true;
}

}  // namespace tesk::standin
