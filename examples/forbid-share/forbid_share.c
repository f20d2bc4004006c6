/*
 * Finds the services that use a share and forbids the share to them (each
 * is paused):
 *
 *     forbid_share Photos
 *
 * TESKServiceResourcePermit(share, TLIB_SERVICECFG_SHARE) gives it back.
 */
#include <stdio.h>
#include <syslog.h>

#include <teskcore.h>
#include <teskservice.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: forbid_share SHARE\n", stderr);
        return 2;
    }
    const char *share = argv[1];
    openlog("forbid_share", LOG_PERROR, LOG_USER);

    SzList *users = TLIBCSzListAlloc(1024);
    if (users == NULL) {
        fputs("forbid_share: out of memory\n", stderr);
        return 1;
    }
    /* The handle may be replaced while names are appended: read it again
       (through `users`) only after the call. */
    if (TESKServiceResourceReverseTraversal(share, TLIB_SERVICECFG_SHARE, &users) != 0) {
        fprintf(stderr, "forbid_share: the users of share %s cannot be found [0x%04X %s:%d]\n",
                share, (unsigned)TLIBCErrGet(), TLIBCErrorGetFile(), TLIBCErrorGetLine());
        TLIBCSzListFree(users);
        return 1;
    }
    int count = users->count;
    for (int i = 0; i < count; ++i) {
        printf("uses %s: %s\n", share, TLIBCSzListGet(users, i));
    }
    TLIBCSzListFree(users);
    if (count == 0) {
        printf("no service uses share %s\n", share);
        return 0;
    }

    /* Stops at the first service that cannot be paused: the ones before it
       stay paused, the ones after it were not tried. */
    if (TESKServiceResourceForbid(share, TLIB_SERVICECFG_SHARE) != 0) {
        fprintf(stderr,
                "forbid_share: not every user of share %s was paused; those listed before "
                "the one that failed were\n",
                share);
        return 1;
    }
    printf("share %s forbidden: %d services paused\n", share, count);
    return 0;
}
