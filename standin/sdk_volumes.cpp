// Volumes and shares from <root>/volumes.conf and <root>/shares.conf.
#include <cstring>
#include <variant>

#include "parsers.h"
#include "root_tables.h"
#include "standin_internal.h"
#include "tesksdk.h"

namespace {

using namespace tesk::standin;

// Carries the whole table along with the index, since the index means something only within the
// very vector it was found in; a second load could see an edited file with its volumes in another
// order.
struct Resolved {
    std::vector<Volume> volumes;
    std::string path;  // normalised
    int index = -1;
};

// The volume holding an absolute path; nullopt with the error recorded otherwise.
std::optional<Resolved> ResolvePath(const char *path) {
    std::optional<std::string> normalized = NormalizeAbsolutePath(path);
    if (!normalized) {
        STANDIN_ERROR(ERR_BAD_PARAMETERS);
        return std::nullopt;
    }
    // The load records its own error, so nullopt is passed on here without another.
    std::optional<std::vector<Volume>> volumes = LoadVolumes();
    if (!volumes) {
        return std::nullopt;
    }
    const int index = FindVolume(*volumes, *normalized);
    if (index < 0) {
        STANDIN_ERROR(kErrNotFound);
        return std::nullopt;
    }
    return Resolved{std::move(*volumes), std::move(*normalized), index};
}

// Copies the text with its terminator, or leaves the buffer untouched and returns false. Text of
// 15 characters fits 16 bytes; text of 16 does not.
bool CopyInto(char *buf, std::size_t size, const std::string &text) {
    if (text.size() >= size) {
        return false;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return true;
}

int ParseVolumePath(const char *path, VolumePath *record) {
    const std::optional<Resolved> resolved = ResolvePath(path);
    if (!resolved) {
        return -1;
    }
    // Refers into the vector that `resolved` owns, so it is valid until this function returns.
    const std::string &mount =
        resolved->volumes[static_cast<std::size_t>(resolved->index)].mountPath;
    // Relies on the found mount path being a prefix of the normalised path. With mount "/volume1",
    // "/volume1/photo/a" leaves "/photo/a" and then "photo/a", while the mount path itself leaves
    // an empty string.
    std::string relative = resolved->path.substr(mount.size());
    if (!relative.empty() && relative.front() == '/') {
        relative.erase(0, 1);
    }
    // Filled aside and assigned only once both copies fit, so the caller's record keeps its old
    // content on failure.
    VolumePath filled{};
    filled.volumeIndex = resolved->index;
    if (!CopyInto(filled.mountPath, sizeof filled.mountPath, mount) ||
        !CopyInto(filled.relativePath, sizeof filled.relativePath, relative)) {
        return STANDIN_FAIL(kErrNoSpace);
    }
    *record = filled;
    return 0;
}

// Needs size to be at least 1, which the exported caller checks: a negative one would turn into a
// huge size_t, and the failure branch writes uuid[0].
int UuidOf(const char *path, char *uuid, int size) {
    const std::optional<Resolved> resolved = ResolvePath(path);
    if (!resolved) {
        return -1;
    }
    const std::string &text = resolved->volumes[static_cast<std::size_t>(resolved->index)].uuid;
    if (!CopyInto(uuid, static_cast<std::size_t>(size), text)) {
        uuid[0] = '\0';
        return STANDIN_FAIL(kErrNoSpace);
    }
    return 0;
}

int SharesOn(SzList **ppList, const char *mntPath) {
    const std::optional<std::string> mount = NormalizeAbsolutePath(mntPath);
    if (!mount) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    const std::optional<std::vector<Volume>> volumes = LoadVolumes();
    const std::optional<std::vector<Share>> shares = LoadShares();
    if (!volumes || !shares) {
        return -1;
    }
    // A path below a mount finds a volume too, so the comparison with the mount path is what turns
    // down "/volume1/photo" where "/volume1" is meant.
    const int volume = FindVolume(*volumes, *mount);
    if (volume < 0 || (*volumes)[static_cast<std::size_t>(volume)].mountPath != *mount) {
        return STANDIN_FAIL(kErrNotFound);  // not the mount path of a volume
    }
    // Names are appended to whatever the caller's list holds already; this count marks where the
    // new ones begin.
    const int before = (*ppList)->count;
    for (const Share &share : *shares) {
        // Compared by index, and `volume` is not negative here, so a share whose path lies on no
        // volume is skipped.
        if (FindVolume(*volumes, share.path) != volume) {
            continue;
        }
        if (TLIBCSzListPush(ppList, share.name.c_str()) < 0) {
            // Takes back only what this call added: a list that came with 2 names and had grown to
            // 4 when a push failed is popped to 2 again.
            while ((*ppList)->count > before) {
                TLIBCSzListPop(*ppList);
            }
            return -1;
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int VolumePathParseEx(const char *path, VolumePath *record) {
    if (path == nullptr || record == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return ParseVolumePath(path, record); });
}

int TESKFSUuidGet(const char *path, char *uuid, int size) {
    if (path == nullptr || uuid == nullptr || size <= 0) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return UuidOf(path, uuid, size); });
}

// The list itself must exist beforehand, not just the pointer to it, because its count is read
// before the first push.
int TESKShareEnumByMntPath(SzList **ppList, const char *mntPath) {
    if (ppList == nullptr || *ppList == nullptr || mntPath == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() { return SharesOn(ppList, mntPath); });
}

}  // extern "C"
