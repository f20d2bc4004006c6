/*
 * Prints the start order of the whole registry, one service per line, each
 * after the services it depends on:
 *
 *     start_order
 *
 * A dependency loop is logged (on standard error here) and broken where it
 * closes; the order is printed all the same.
 */
#include <stdio.h>
#include <syslog.h>

#include <teskcore.h>
#include <teskservice.h>

int main(void) {
    openlog("start_order", LOG_PERROR, LOG_USER);

    SzList *services = TLIBCSzListAlloc(1024);
    if (services == NULL) {
        fputs("start_order: out of memory\n", stderr);
        return 1;
    }
    if (TLIBServiceEnum(&services) < 0) {
        fprintf(stderr, "start_order: the registry cannot be read [0x%04X %s:%d]\n",
                (unsigned)TLIBCErrGet(), TLIBCErrorGetFile(), TLIBCErrorGetLine());
        TLIBCSzListFree(services);
        return 1;
    }
    /* On success the handle points to a new, sorted list and the old one is
       freed; on failure the list is left as it was. Either way `services`
       is the one list to free. */
    if (TESKServiceSortStartList(&services) != 0) {
        fprintf(stderr, "start_order: the registry cannot be sorted [0x%04X %s:%d]\n",
                (unsigned)TLIBCErrGet(), TLIBCErrorGetFile(), TLIBCErrorGetLine());
        TLIBCSzListFree(services);
        return 1;
    }
    for (int i = 0; i < services->count; ++i) {
        printf("%s\n", TLIBCSzListGet(services, i));
    }
    TLIBCSzListFree(services);
    return 0;
}
