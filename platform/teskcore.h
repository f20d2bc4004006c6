/*
 * What libteskservice uses of the core platform library libteskcore.so.6.
 * This is the binding contract for the stand-in, the test double and the
 * library alike.
 */
#ifndef TESKCORE_H
#define TESKCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef TESK_SZLIST_DECLARED
#define TESK_SZLIST_DECLARED
typedef struct SzList SzList;
#endif

struct SzList {
    int32_t size;  /* slots allocated */
    int32_t count; /* entries in use; read straight from the struct */
    char **items;
    /* the platform may keep private fields after these */
};

#define ERR_BAD_PARAMETERS 0x0D00
#define ERR_SERVICE_LOOP 0xE900

#ifndef TLIB_SERVICECFG_VOLUME
#define TLIB_SERVICECFG_VOLUME 0x1
#endif
#ifndef TLIB_SERVICECFG_SHARE
#define TLIB_SERVICECFG_SHARE 0x2
#endif
#define TLIB_SERVICECFG_UPSTART_JOB 0x4
#define TLIB_SERVICECFG_PAUSE_REASON 0x80
#define TLIB_SERVICECFG_DEPEND 0x100

/* String lists */
SzList *TLIBCSzListAlloc(int size);
void TLIBCSzListFree(SzList *list);                    /* NULL does nothing */
int TLIBCSzListPush(SzList **ppList, const char *str); /* <0 failure; may replace *ppList */
char *TLIBCSzListGet(SzList *list, int index);
int TLIBCSzListFind(SzList *list, const char *str); /* index of the first equal entry, <0 none */
int TLIBCSzListRemove(SzList *list, int index);
int TLIBCSzListRemoveAll(SzList *list);
SzList *TLIBCSzListPop(SzList *list); /* non-NULL when an entry was removed */
int TLIBCSzListDump2Str(SzList *list, const char *sep, char *buf, int size); /* >0 success */

/* Error state */
void TLIBCErrSetEx(int code, const char *file, int line);
int TLIBCErrGet(void);
const char *TLIBCErrorGetFile(void);
int TLIBCErrorGetLine(void);

/* Programs, key/value files, device kind */
int TLIBCExec(const char *prog, const char *arg1, const char *arg2, const char *arg3,
              const char *arg4);
int TLIBCFileSetKeyValue(const char *file, const char *key, const char *value, int flags);
int TLIBCFileRemoveKey(const char *file, const char *key);
int TLIBCIsOrmix(void);

/* Service registry and control */
int TLIBServiceEnum(SzList **ppList);
int TLIBServiceIsSupport(const char *name);
int TLIBServiceStatusGet(const char *name, int *status);
int TLIBServicePause(const char *name);
int TLIBServiceResume(const char *name);
int TLIBServiceStop(const char *name, int flags);
int TLIBServicePauseByReason(const char *name, const char *reason);
int TLIBServiceResumeByReason(const char *name, const char *reason);
int TLIBServiceGlobalSettingGet(const char *group, const char *key, SzList **ppList);
int TLIBServicecfgStrGet(const char *name, const char *key, char *buf, int size);
int TLIBServicecfgInfoGet(const char *name, int category, SzList **ppList);
int TLIBServicecfgInfoSet(const char *name, int category, SzList *list);
int TLIBServicecfgInfoFind(const char *name, const char *resource, int category);
int TLIBServicecfgRunKeyGet(const char *name, int *runkey);
int TLIBServicecfgRunKeySet(const char *name, int runkey);
int TLIBServicecfgActionHookGet(const char *name, int action, char *buf, int size);
int ServiceRunHookByAction(const char *hook, int action);
int ServiceRestartLockCtl(const char *name, int op);
int ServicecfgInitJobRestart(SzList *jobs, int flags);
int ServicecfgInitJobReload(SzList *jobs, int flags);
int ServiceSetOverride(const char *name, int flags);

#ifdef __cplusplus
}
#endif

#endif /* TESKCORE_H */
