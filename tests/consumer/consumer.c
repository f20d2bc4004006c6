/*
 * A program of the appliance as an outside developer would write it: plain C,
 * built against an installed libteskservice, printing the application
 * services of the registry one per line.
 */
#include <stdio.h>

#include <teskcore.h>
#include <teskservice.h>

int main(void) {
    SzList *services = TLIBCSzListAlloc(16);
    if (services == NULL) {
        fputs("consumer: no list\n", stderr);
        return 1;
    }
    int count = TESKServiceListByType(SERVICE_TYPE_APP, &services);
    for (int i = 0; i < count; ++i) {
        puts(TLIBCSzListGet(services, i));
    }
    TLIBCSzListFree(services);
    if (count < 0) {
        fputs("consumer: listing by type failed\n", stderr);
        return 1;
    }
    return 0;
}
