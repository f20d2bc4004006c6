#include <cstring>

#include "service_internal.h"
#include "tesksdk.h"

namespace {

constexpr int kUuidSize = 4096;

// Finds the UUID of the volume that holds the path; the parse only checks
// that the path lies on a volume.
bool ReadVolumeUuid(const char *szPath, char *uuid, int uuidSize) noexcept {
    VolumePath record;
    std::memset(&record, 0, sizeof record);
    if (VolumePathParseEx(szPath, &record) < 0) {
        TS_LOG(LOG_ERR, "Fail to parse volume path from [%s]", szPath);
        return false;
    }
    if (TESKFSUuidGet(szPath, uuid, uuidSize) < 0) {
        TS_LOG(LOG_ERR, "Fail to get uuid of [%s]", szPath);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int TESKServiceVolumeRegister(const char *szName, const char *szPath,
                                         int mapKind) noexcept {
    char uuid[kUuidSize];
    std::memset(uuid, 0, sizeof uuid);
    if (TLIBCIsOrmix() == 0) {
        return 0;
    }
    TS_REFUSE_UNLESS(szName != nullptr && szPath != nullptr, -1);
    const char *mapFile = VolumeMapFile(mapKind);
    // Parse and lookup come before any write, so a failure leaves the map as it was.
    if (!ReadVolumeUuid(szPath, uuid, kUuidSize)) {
        return -1;
    }
    // A kind with no file never reaches the key/value writer: the line
    // names the kind where the file would stand.
    if (mapFile == nullptr) {
        TS_LOG(LOG_ERR, "Fail to register [%s] to [%s] with volume uuid [%s]", szName,
               NoMapFileText(mapKind).get(), uuid);
        TS_RECORD_BAD_PARAMETERS();
        return -1;
    }
    if (TLIBCFileSetKeyValue(mapFile, szName, uuid, 0) == -1) {
        TS_LOG(LOG_ERR, "Fail to register [%s] to [%s] with volume uuid [%s]", szName, mapFile,
               uuid);
        return -1;
    }
    return 0;
}
