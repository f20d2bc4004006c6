/*
 * libteskservice: group-level service management of the appliance.
 *
 * Plain C interface; compiles as C and as C++. Every function is
 * synchronous and keeps no state between calls.
 */
#ifndef TESKSERVICE_H
#define TESKSERVICE_H

#ifdef __cplusplus
extern "C" {
#endif

/* C++ callers learn that nothing throws across this interface. */
#if defined(__cplusplus)
#define TESK_NOTHROW noexcept
#else
#define TESK_NOTHROW
#endif

#ifndef TESK_SZLIST_DECLARED
#define TESK_SZLIST_DECLARED
typedef struct SzList SzList;
#endif

/* Service type bits; a mask may combine them. Bits above 0x40 mean nothing. */
#define SERVICE_TYPE_IP_SENS 0x01u
#define SERVICE_TYPE_MTU_SENS 0x02u
#define SERVICE_TYPE_HOSTNAME_SENS 0x04u
#define SERVICE_TYPE_FILE_PROTOCOL 0x08u
#define SERVICE_TYPE_APP 0x10u
#define SERVICE_TYPE_PACKAGE 0x20u
#define SERVICE_TYPE_LINK_SENS 0x40u

/* Action codes of TESKServiceTypeAction. */
#define SERVICE_ACTION_RESTART 2
#define SERVICE_ACTION_RELOAD 3

/* Switch codes of TESKServiceOnOffALL and TESKServiceOnOffALLByType. */
#define SERVICE_ONOFF_ON 0
#define SERVICE_ONOFF_OFF 1

/* Map kinds of TESKServiceVolumeRegister and TESKServiceVolumeUnregister. */
#define VOLUME_MAP_SERVICE 0
#define VOLUME_MAP_PACKAGE 1

/* Resource categories taken by the share and volume functions. */
#ifndef TLIB_SERVICECFG_VOLUME
#define TLIB_SERVICECFG_VOLUME 0x1
#endif
#ifndef TLIB_SERVICECFG_SHARE
#define TLIB_SERVICECFG_SHARE 0x2
#endif

/* Attribute predicates: 1 when the flag is set, 0 otherwise. */
int TESKServiceIsIPSensitive(const char *szService) TESK_NOTHROW;
int TESKServiceIsMTUSensitive(const char *szService) TESK_NOTHROW;
int TESKServiceIsHostnameSensitive(const char *szService) TESK_NOTHROW;
int TESKServiceIsFileProtocol(const char *szService) TESK_NOTHROW;
int TESKServiceIsApp(const char *szService) TESK_NOTHROW;
int TESKServiceIsPackage(const char *szService) TESK_NOTHROW;
int TESKServiceIsLinkSensitive(const char *szService) TESK_NOTHROW;
int TESKServiceIsUserControllable(const char *szService) TESK_NOTHROW;
int TESKServiceIsSetStopOnBootup(const char *szService) TESK_NOTHROW;
int TESKServiceSkipBootupCheck(const char *szService) TESK_NOTHROW;
int TESKServiceSupportOneClickEnable(const char *szService) TESK_NOTHROW;

/* Appends the supported services of a type mask; returns the list's count or -1. */
int TESKServiceListByType(unsigned int type, SzList **ppslOutService) TESK_NOTHROW;

/* Restart or reload every service of a type mask; 0 or -1. */
int TESKServiceTypeAction(unsigned int type, int action) TESK_NOTHROW;
int TESKServiceTypeRestart(unsigned int type) TESK_NOTHROW;
int TESKServiceTypeReload(unsigned int type) TESK_NOTHROW;

/* Replaces the list by the same names in dependency start order; 0 or -1. */
int TESKServiceSortStartList(SzList **ppServList) TESK_NOTHROW;

/* Pause or resume every service of a type mask for a reason; 0 or -1. */
int TESKServiceTypePauseByReason(unsigned int type, const char *szReason) TESK_NOTHROW;
int TESKServiceTypeResumeByReason(unsigned int type, const char *szReason) TESK_NOTHROW;

/* Pause (in reverse start order) or resume (in start order) the whole registry. */
int TESKServicePauseAllByReason(const char *szReason, const char *szSetting,
                                int bDirect) TESK_NOTHROW;
int TESKServiceResumeAllByReason(const char *szReason) TESK_NOTHROW;

/* Start (bStart non-zero) or stop all add-on packages and start-up scripts. */
int TESKServiceThirdPartyAll(int bStart) TESK_NOTHROW;
int TESKServiceThirdPartyAllByType(int bStart, const char *szAction, SzList *pslList) TESK_NOTHROW;

/* Switch applications and add-ons off or on together. */
int TESKServiceOnOffALL(int onOff) TESK_NOTHROW;
int TESKServiceOnOffALLByType(int onOff, const char *szAction, SzList *pslList) TESK_NOTHROW;

/* Services that use a share (category 2) or a volume's mount path (category 1). */
int TESKServiceResourceReverseTraversal(const char *szResource, int category,
                                        SzList **ppslService) TESK_NOTHROW;
int TESKServiceResourcePermit(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceForbid(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceRemove(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceRename(const char *szOriResource, const char *szNewResource,
                              int category) TESK_NOTHROW;

/* Record or forget the volume of a service or package in its map file. */
int TESKServiceVolumeRegister(const char *szName, const char *szPath, int mapKind) TESK_NOTHROW;
int TESKServiceVolumeUnregister(const char *szName, int mapKind) TESK_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif /* TESKSERVICE_H */
