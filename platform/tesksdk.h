/*
 * What libteskservice uses of the platform library libtesksdk.so.6.
 */
#ifndef TESKSDK_H
#define TESKSDK_H

#include <stdint.h>

#include "teskcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VOLUME_PATH_MAX 1024

/* Filled by VolumePathParseEx; the library only zero-fills one and passes it. */
typedef struct VolumePath {
    int32_t volumeIndex;                /* position in the platform's volume table */
    char mountPath[VOLUME_PATH_MAX];    /* mount path of the volume that holds the path */
    char relativePath[VOLUME_PATH_MAX]; /* the rest of the path below the mount path */
} VolumePath;

int VolumePathParseEx(const char *path, VolumePath *record);      /* <0: not on a volume */
int TESKFSUuidGet(const char *path, char *uuid, int size);        /* <0 failure */
int TESKShareEnumByMntPath(SzList **ppList, const char *mntPath); /* <0 failure */

#ifdef __cplusplus
}
#endif

#endif /* TESKSDK_H */
