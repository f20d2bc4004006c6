#include <cstdio>
#include <cstring>

#include "service_internal.h"

namespace {

// Room for the text that stands in the failure line for a kind with no file.
constexpr int kNoMapFileSize = 48;

// The map file of a kind; null for a kind that selects none.
const char *MapFile(int mapKind) noexcept {
    switch (mapKind) {
        case VOLUME_MAP_SERVICE:
            return "/usr/tesk/etc/service_volume.map";
        case VOLUME_MAP_PACKAGE:
            return "/usr/tesk/etc/package_volume.map";
        default:
            return nullptr;
    }
}

}  // namespace

extern "C" int TESKServiceVolumeUnregister(const char *szName, int mapKind) noexcept {
    if (TLIBCIsOrmix() == 0) {
        return 0;
    }
    if (szName == nullptr) {
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    const char *mapFile = MapFile(mapKind);
    // A kind with no file never reaches the key/value writer: the line
    // names the kind where the file would stand.
    if (mapFile == nullptr) {
        char noMapFile[kNoMapFileSize];
        std::memset(noMapFile, 0, sizeof noMapFile);
        std::snprintf(noMapFile, sizeof noMapFile, "(no map file for kind %d)", mapKind);
        TS_LOG(LOG_ERR, "Fail to unregister [%s] from [%s]", szName, noMapFile);
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    // The key goes whatever its value; no path or UUID is needed.
    if (TLIBCFileRemoveKey(mapFile, szName) < 0) {
        TS_LOG(LOG_ERR, "Fail to unregister [%s] from [%s]", szName, mapFile);
        return -1;
    }
    return 0;
}
