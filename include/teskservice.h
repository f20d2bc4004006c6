/*
 * libteskservice: group-level service management of the appliance.
 *
 * Plain C interface; compiles as C and as C++. Every function is
 * synchronous, runs in the calling thread and keeps no state between calls;
 * it acts through the platform libraries libteskcore.so.6 and
 * libtesksdk.so.6 (link both, see teskservice.pc or teskservice::teskservice).
 *
 * Lists. The string lists (SzList) are the platform's: a caller makes one
 * with TLIBCSzListAlloc, reads it with TLIBCSzListGet and its `count`
 * field, and frees it with TLIBCSzListFree, all declared in the platform
 * header teskcore.h. A list the caller passes stays the caller's: the library
 * only appends to it and never frees it. Where a function takes a pointer
 * to the list's handle (SzList **), an append may replace the handle; read
 * the list through that pointer again after the call, never through a copy
 * of the old handle.
 *
 * Results. Predicates return 1 or 0; TESKServiceListByType returns a count
 * or -1; every other function returns 0 or -1. Functions that act on a group
 * of services go on past a service that fails; which of them still return 0
 * then is said at each function ("partial failure").
 *
 * Errors. After a refused argument the library records ERR_BAD_PARAMETERS
 * (0x0D00, teskcore.h) in the platform's error state; after a failed
 * platform call the error state holds what the platform recorded. Read it
 * right after the failing call with TLIBCErrGet, TLIBCErrorGetFile and
 * TLIBCErrorGetLine (teskcore.h). A successful call does not clear it, so
 * read it only after a result that says failure.
 *
 * Log lines. Progress and failures of single services go to syslog (LOG_INFO,
 * LOG_ERR), each line beginning with the library's source file and line. The
 * library never calls openlog(): the program decides where the lines go, for
 * example openlog("myprog", LOG_PERROR, LOG_USER) to see them on standard
 * error as well.
 *
 * Threads. Functions may be called from several threads at once as far as
 * the platform allows (the stand-in does); a caller's list must not be used
 * by another thread during a call given it. Two calls that change the same
 * service's stored list at once may lose one change: TESKServiceResourceRename
 * and TESKServicePauseAllByReason in recording mode read a service's list
 * and write it back in two separate platform calls, with no lock between
 * them. Callers that may run such calls concurrently on the same services
 * serialise them.
 *
 * Fixed paths. TESKServiceThirdPartyAll* and TESKServiceOnOffALL* run the
 * package tool /usr/tesk/bin/teskpkg and the start-up scripts (files ending
 * in .sh) of /usr/local/etc/rc.d; TESKServiceVolumeRegister and
 * TESKServiceVolumeUnregister write the maps under /usr/tesk/etc.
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

/*
 * Attribute predicates: each reads one attribute value of the service from
 * the registry and returns 1 when the flag is set, 0 otherwise.
 * TESKServiceIsApp (`is_application`) and TESKServiceIsUserControllable
 * (`user_controllable`) are set unless the value is exactly "no", a missing
 * or unreadable value included; the nine others only when the value is
 * exactly "yes" (case-sensitive, whole value). The keys read are
 * ip_sensitive, mtu_sensitive, hostname_sensitive, is_file_protocol,
 * is_package, link_sensitive, set_stop_on_bootup, skip_bootup_check and
 * support_one_click_enable. An unknown service yields the default like a
 * missing value. szService must not be null: a null name returns 0 (also
 * from the two default-true predicates), logs one LOG_ERR line and records
 * ERR_BAD_PARAMETERS.
 */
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

/*
 * Appends to the caller's list the name of every registered, supported
 * service of at least one type of the mask, in the registry's order, each
 * once per call. Add-on packages are listed only when the mask holds
 * SERVICE_TYPE_PACKAGE. Names already in the list are not looked at (a name
 * may then stand twice). Mask 0 or bits above 0x40 list nothing.
 * ppslOutService: pointer to the handle of a list the caller made; neither
 * may be null. The handle may be replaced: read *ppslOutService afterwards.
 * Returns the list's count after the call (earlier entries included), or -1:
 * a null pointer or handle (LOG_ERR line, ERR_BAD_PARAMETERS), no working
 * list, or a failed enumeration (the platform's error; the list untouched).
 */
int TESKServiceListByType(unsigned int type, SzList **ppslOutService) TESK_NOTHROW;

/*
 * Restart (SERVICE_ACTION_RESTART) or reload (SERVICE_ACTION_RELOAD) every
 * service of a type mask, as TESKServiceListByType lists them, skipping
 * services in status 2 or 8. A service with an action hook has it run at
 * once; the init jobs of the others are collected and restarted (reloaded)
 * together in one platform call at the end. A restart holds each service's
 * restart lock from before it is acted on until the init jobs have been
 * restarted, and gives every lock back in the same call.
 * Returns 0 when every step succeeded. Returns -1 for type 0 or an action
 * other than 2 or 3 (ERR_BAD_PARAMETERS), when the services cannot be listed,
 * and when any single service failed (partial failure: the others were still
 * acted on; a failed hook or init job lookup or run has a LOG_ERR line, and
 * the platform's error state holds the last failure). Progress goes to
 * syslog at LOG_INFO ("teskservice: ...").
 * TESKServiceTypeRestart and TESKServiceTypeReload pass their mask on with
 * the action code and return its result.
 */
int TESKServiceTypeAction(unsigned int type, int action) TESK_NOTHROW;
int TESKServiceTypeRestart(unsigned int type) TESK_NOTHROW;
int TESKServiceTypeReload(unsigned int type) TESK_NOTHROW;

/*
 * Puts a list of service names into start order: each service after the
 * services it depends on (its [depend] list in the registry) that are in the
 * list; names without dependencies among each other keep their order. A
 * dependency chain through services outside the list is followed. A loop is
 * logged, ERR_SERVICE_LOOP recorded, and broken where it closes; the sort
 * still succeeds.
 * ppServList: pointer to the handle of the caller's list; neither may be null.
 * Returns 0 when *ppServList has been replaced by a new list of the same names
 * in start order; the old list has then been freed by the library and the
 * caller frees the new one. Returns -1 with the handle and the list left as
 * they were: a null pointer or handle (LOG_ERR line, ERR_BAD_PARAMETERS), no
 * memory for the lists, or a name given twice ("item list not match after
 * sort.").
 */
int TESKServiceSortStartList(SzList **ppServList) TESK_NOTHROW;

/*
 * Pause (resume) every service of a type mask, as TESKServiceListByType lists
 * them, for a named reason: the platform adds the reason to (takes it from)
 * the service's pause reasons and pauses (resumes) it accordingly. No
 * dependency order. szReason must not be null (LOG_ERR line,
 * ERR_BAD_PARAMETERS, -1); type 0 returns 0 at once.
 * Returns 0 when every listed service was paused (resumed); -1 when the
 * services cannot be listed, or when any single service failed (partial
 * failure: every service was tried, each failure has a LOG_ERR line).
 */
int TESKServiceTypePauseByReason(unsigned int type, const char *szReason) TESK_NOTHROW;
int TESKServiceTypeResumeByReason(unsigned int type, const char *szReason) TESK_NOTHROW;

/*
 * TESKServicePauseAllByReason pauses every service of the registry for a
 * reason, in reverse start order (TESKServiceSortStartList; in reverse
 * registry order if the sort fails), leaving out the service "system", the
 * services named by the setting group's "skip-action-service" setting, and
 * the add-on packages.
 * szReason: must not be null (ERR_BAD_PARAMETERS, -1, nothing logged).
 * szSetting: the setting group to read "skip-action-service" from, or null
 * for none.
 * bDirect: non-zero pauses each service now through the platform; 0 only
 * records the pause for the next start: run key 1 becomes 3, the reason is
 * added to the service's stored pause reasons, and an override is added to
 * its upstart job. Recording reads the service's reason list and writes it
 * back in two platform calls (see Threads above).
 * Returns 0 once the walk has been made, also when some or all services
 * failed (partial failure: each failure has only its LOG_ERR line; check the
 * log, not the result). Returns -1 before any service is touched: null
 * szReason, no memory for the lists, a failed enumeration, or a setting
 * group that cannot be read.
 *
 * TESKServiceResumeAllByReason takes the reason from every service of the
 * registry and resumes it, in start order, leaving out "system" (exactly
 * that name) and the add-on packages; the setting group is not consulted.
 * Every other service is handed to the platform whether or not it holds the
 * reason. szReason must not be null. Returns 0 once the walk has been made,
 * whatever happened to each service (partial failure as above); -1 for a
 * null reason, no memory or a failed enumeration.
 */
int TESKServicePauseAllByReason(const char *szReason, const char *szSetting,
                                int bDirect) TESK_NOTHROW;
int TESKServiceResumeAllByReason(const char *szReason) TESK_NOTHROW;

/*
 * Start (bStart non-zero) or stop (bStart 0) every add-on package through
 * the package tool's bulk switch ("/usr/tesk/bin/teskpkg onoffall start|stop"),
 * then run every start-up script of /usr/local/etc/rc.d whose name ends in
 * .sh (not a dot file) with "start" or "stop", in ascending name order for
 * both directions. A package tool or
 * script that fails is logged (LOG_ERR) and the sweep goes on; all progress
 * lines go out at LOG_ERR too.
 * TESKServiceThirdPartyAll always returns 0.
 * TESKServiceThirdPartyAllByType hands the package tool szAction and the
 * list's entries joined by "," (at most 1023 bytes) as two more arguments.
 * szAction and pslList must not be null; pslList stays the caller's and is
 * only read. Returns 0 once the tool and the scripts have been run, whatever
 * their outcome; -1 without running anything for a null argument
 * (ERR_BAD_PARAMETERS) or a list that cannot be joined.
 */
int TESKServiceThirdPartyAll(int bStart) TESK_NOTHROW;
int TESKServiceThirdPartyAllByType(int bStart, const char *szAction, SzList *pslList) TESK_NOTHROW;

/*
 * Switch the applications and the add-ons off or on together.
 * SERVICE_ONOFF_OFF stops the add-ons (TESKServiceThirdPartyAll*) and then
 * pauses the services of SERVICE_TYPE_APP for a reason; SERVICE_ONOFF_ON
 * resumes them for that reason and then starts the add-ons. The reason is
 * "ErrNetService" for TESKServiceOnOffALL and szAction followed by "Action"
 * for TESKServiceOnOffALLByType, which passes szAction and pslList on to
 * TESKServiceThirdPartyAllByType (neither may be null; pslList is only read).
 * Returns 0 for a valid switch code whatever the outcome of the steps
 * (partial failure: a failed pause or resume is logged at LOG_ERR, and every
 * step is still taken); -1 for any other code or a null argument
 * (ERR_BAD_PARAMETERS, nothing done).
 */
int TESKServiceOnOffALL(int onOff) TESK_NOTHROW;
int TESKServiceOnOffALLByType(int onOff, const char *szAction, SzList *pslList) TESK_NOTHROW;

/*
 * The services that use a resource: szResource is a share name for
 * TLIB_SERVICECFG_SHARE (2) or a volume's mount path for
 * TLIB_SERVICECFG_VOLUME (1); no other category is accepted. szResource must
 * not be null. Refused arguments record ERR_BAD_PARAMETERS and return -1
 * before the registry is read.
 *
 * TESKServiceResourceReverseTraversal appends to the caller's list the
 * services whose configuration lists the resource, in registry order, and for
 * a volume then every service that lists a share on that volume (once each,
 * and only if not in the list yet). ppslService: pointer to the handle of a
 * list the caller made; neither may be null; the handle may be replaced.
 * Only reads. Returns 0, or -1 on a failed platform call, when the list may
 * already hold some names.
 *
 * TESKServiceResourcePermit resumes those services (last found first); a
 * resume that fails is not looked at, and the result is 0 once all were
 * tried. TESKServiceResourceForbid pauses them and TESKServiceResourceRemove
 * stops them, in the order found; both stop at the first service that
 * fails and return -1: the services before it have been paused (stopped),
 * those after it were not tried. All three return -1 without touching any
 * service when the users cannot be found.
 *
 * TESKServiceResourceRename carries a share's new name into every service's
 * share list: each entry equal to szOriResource (case-sensitive) is removed
 * and szNewResource appended at the end, and a changed list is written back.
 * Only TLIB_SERVICECFG_SHARE is accepted; neither name may be null (LOG_ERR
 * line, ERR_BAD_PARAMETERS, -1). Returns 0 once every service was looked at,
 * also when writing some failed (partial failure: a LOG_ERR line per service);
 * -1 when the services cannot be listed. Each list is read and written back
 * in two platform calls (see Threads above).
 */
int TESKServiceResourceReverseTraversal(const char *szResource, int category,
                                        SzList **ppslService) TESK_NOTHROW;
int TESKServiceResourcePermit(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceForbid(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceRemove(const char *szResource, int category) TESK_NOTHROW;
int TESKServiceResourceRename(const char *szOriResource, const char *szNewResource,
                              int category) TESK_NOTHROW;

/*
 * Record (forget) the volume of a service or an add-on package: the name is
 * stored as a key, with the file-system UUID of the volume that holds szPath
 * as its value, in /usr/tesk/etc/service_volume.map (VOLUME_MAP_SERVICE) or
 * /usr/tesk/etc/package_volume.map (VOLUME_MAP_PACKAGE). Only on systems that
 * keep volume maps (the platform's TLIBCIsOrmix); elsewhere both return 0 at
 * once and touch nothing, even with null arguments.
 * szName and szPath must not be null (ERR_BAD_PARAMETERS, -1, nothing
 * logged). Register returns 0 when the key was stored; -1 when szPath is on
 * no volume, its UUID cannot be read, or the map cannot be written (a LOG_ERR
 * line each; the map then stays as it was). Unregister removes the key
 * whatever its value and returns 0, or -1 when the platform fails to remove
 * it. Another map kind selects no file: -1 with a LOG_ERR line that names
 * the kind, and ERR_BAD_PARAMETERS.
 */
int TESKServiceVolumeRegister(const char *szName, const char *szPath, int mapKind) TESK_NOTHROW;
int TESKServiceVolumeUnregister(const char *szName, int mapKind) TESK_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif /* TESKSERVICE_H */
