#include "service_internal.h"

extern "C" int TESKServiceVolumeUnregister(const char *szName, int mapKind) noexcept {
    if (TLIBCIsOrmix() == 0) {
        return 0;
    }
    TS_REFUSE_UNLESS(szName != nullptr, -1);
    const char *mapFile = VolumeMapFile(mapKind);
    // A kind with no file never reaches the key/value writer: the line
    // names the kind where the file would stand.
    if (mapFile == nullptr) {
        TS_LOG(LOG_ERR, "Fail to unregister [%s] from [%s]", szName, NoMapFileText(mapKind).get());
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
