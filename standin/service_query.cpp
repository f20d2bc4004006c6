// Reading the registry: enumeration, attributes, status, lists, run keys, hooks.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// Closes a directory stream on every path out of a function.
class DirectoryStream {
public:
    // Reads the folder through an open file of its own, so that the
    // folder's descriptor keeps its offset for the *at calls.
    explicit DirectoryStream(const Folder &folder) {
        const int fd = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && (dir_ = fdopendir(fd)) == nullptr) {
            close(fd);
        }
    }
    ~DirectoryStream() {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
    }
    DirectoryStream(const DirectoryStream &) = delete;
    DirectoryStream &operator=(const DirectoryStream &) = delete;
    DIR *get() const { return dir_; }

private:
    DIR *dir_ = nullptr;
};

bool IsServiceEntry(DIR *dir, const dirent &entry) {
    if (!IsSafeName(entry.d_name)) {
        return false;  // dot files are the registry's own: locks, temporary files
    }
    if (entry.d_type == DT_REG) {
        return true;
    }
    // A link is no service: every call refuses it.
    if (entry.d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat status {};
    return fstatat(dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode);
}

// Takes back what a failed call appended, so that the caller's list is as it was.
void TruncateList(SzList *list, int count) {
    while (list->count > count) {
        TLIBCSzListPop(list);
    }
}

int PushAll(SzList **ppList, const std::vector<std::string> &entries) {
    const int before = (*ppList)->count;
    for (const std::string &entry : entries) {
        if (TLIBCSzListPush(ppList, entry.c_str()) < 0) {
            TruncateList(*ppList, before);
            return -1;
        }
    }
    return 0;
}

// Copies a value into a caller's buffer whole, or fails; never a cut value.
int CopyWhole(std::string_view value, char *buf, int size) {
    if (value.size() >= static_cast<std::size_t>(size)) {
        buf[0] = '\0';
        return STANDIN_FAIL(kErrNoSpace);
    }
    std::memcpy(buf, value.data(), value.size());
    buf[value.size()] = '\0';
    return 1;
}

bool ValidBuffer(const char *buf, int size) { return buf != nullptr && size > 0; }

}  // namespace

extern "C" {

int TLIBServiceEnum(SzList **ppList) {
    if (ppList == nullptr || *ppList == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        ForgetHeldServicesFolders();
        const std::optional<Folder> services = Folder::OfRoot("services");
        if (!services) {
            return errno == ENOENT ? STANDIN_FAIL(kErrNotFound) : -1;
        }
        const DirectoryStream dir(*services);
        if (dir.get() == nullptr) {
            return STANDIN_FAIL(kErrIo);
        }
        // Pushed as the folder gives them and sorted in the list itself, so
        // that a registry's names are held once, not also in a copy.
        const int before = (*ppList)->count;
        for (;;) {
            errno = 0;
            const dirent *entry = readdir(dir.get());
            if (entry == nullptr) {
                break;
            }
            if (IsServiceEntry(dir.get(), *entry) && TLIBCSzListPush(ppList, entry->d_name) < 0) {
                TruncateList(*ppList, before);
                return -1;
            }
        }
        if (errno != 0) {
            TruncateList(*ppList, before);
            return STANDIN_FAIL(kErrIo);
        }
        if (!SortListTail(**ppList, before)) {
            TruncateList(*ppList, before);
            return STANDIN_FAIL(kErrNoMemory);
        }
        return 0;
    });
}

int TLIBServiceIsSupport(const char *name) {
    return Guarded(0, [&]() {
        const ServicePtr service = LoadService(name);
        return service != nullptr && service->supported() ? 1 : 0;
    });
}

int TLIBServiceStatusGet(const char *name, int *status) {
    if (status == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        *status = service->status();
        return 0;
    });
}

int TLIBServicecfgStrGet(const char *name, const char *key, char *buf, int size) {
    if (key == nullptr || !ValidBuffer(buf, size)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        const std::optional<std::string_view> value = service->Attribute(key);
        if (!value) {
            buf[0] = '\0';
            return 0;
        }
        return CopyWhole(*value, buf, size);
    });
}

int TLIBServicecfgInfoGet(const char *name, int category, SzList **ppList) {
    if (ppList == nullptr || *ppList == nullptr || ListSectionName(category) == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        std::vector<std::string> entries = service->List(category);
        if (PushAll(ppList, entries) != 0) {
            return -1;
        }
        RememberListRead(name, category, std::move(entries));
        return 0;
    });
}

int TLIBServicecfgInfoFind(const char *name, const char *resource, int category) {
    if (resource == nullptr || ListSectionName(category) == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        return service->ListHolds(category, resource) ? 1 : 0;
    });
}

int TLIBServicecfgRunKeyGet(const char *name, int *runkey) {
    if (runkey == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        *runkey = service->runKey();
        return 0;
    });
}

int TLIBServicecfgActionHookGet(const char *name, int action, char *buf, int size) {
    if (ActionWord(action) == nullptr || !ValidBuffer(buf, size)) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        const ServicePtr service = LoadService(name);
        if (service == nullptr) {
            return -1;
        }
        const std::optional<std::string_view> hook = service->Hook(action);
        if (!hook) {
            buf[0] = '\0';
            return 0;
        }
        // The hook names its service, so that ServiceRunHookByAction can see
        // whether the service was paused or stopped since a caller read its
        // status.
        return CopyWhole(HookText(name, ResolveProgram(*hook)), buf, size);
    });
}

}  // extern "C"
