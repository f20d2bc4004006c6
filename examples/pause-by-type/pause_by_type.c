/*
 * Lists the services of one type and pauses them for a reason:
 *
 *     pause_by_type FILE_PROTOCOL Maintenance
 *
 * The services are resumed again by
 * TESKServiceTypeResumeByReason(type, "Maintenance").
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <teskcore.h>
#include <teskservice.h>

static const struct {
    const char *name;
    unsigned int bit;
} kTypes[] = {
    {"IP_SENS", SERVICE_TYPE_IP_SENS},
    {"MTU_SENS", SERVICE_TYPE_MTU_SENS},
    {"HOSTNAME_SENS", SERVICE_TYPE_HOSTNAME_SENS},
    {"FILE_PROTOCOL", SERVICE_TYPE_FILE_PROTOCOL},
    {"APP", SERVICE_TYPE_APP},
    {"PACKAGE", SERVICE_TYPE_PACKAGE},
    {"LINK_SENS", SERVICE_TYPE_LINK_SENS},
};

static unsigned int type_by_name(const char *name) {
    for (size_t i = 0; i < sizeof kTypes / sizeof kTypes[0]; ++i) {
        if (strcmp(kTypes[i].name, name) == 0) {
            return kTypes[i].bit;
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    unsigned int type = argc == 3 ? type_by_name(argv[1]) : 0;
    if (type == 0) {
        fputs(
            "usage: pause_by_type TYPE REASON\n"
            "TYPE is one of IP_SENS MTU_SENS HOSTNAME_SENS FILE_PROTOCOL APP PACKAGE "
            "LINK_SENS\n",
            stderr);
        return 2;
    }
    const char *reason = argv[2];

    /* The library's log lines (each service it could not pause, say) go to
       syslog; LOG_PERROR shows them on standard error as well. */
    openlog("pause_by_type", LOG_PERROR, LOG_USER);

    /* The list is the caller's: made here, freed here. The library appends
       to it and may replace the handle, hence the pointer. */
    SzList *services = TLIBCSzListAlloc(1024);
    if (services == NULL) {
        fputs("pause_by_type: out of memory\n", stderr);
        return 1;
    }
    int count = TESKServiceListByType(type, &services);
    if (count < 0) {
        fprintf(stderr, "pause_by_type: the services of %s cannot be listed [0x%04X %s:%d]\n",
                argv[1], (unsigned)TLIBCErrGet(), TLIBCErrorGetFile(), TLIBCErrorGetLine());
        TLIBCSzListFree(services);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        printf("%s\n", TLIBCSzListGet(services, i));
    }
    TLIBCSzListFree(services);

    /* -1 means at least one service was not paused; the others were. */
    if (TESKServiceTypePauseByReason(type, reason) != 0) {
        fprintf(stderr,
                "pause_by_type: not every service of %s was paused for %s; the log lines "
                "above name those that failed\n",
                argv[1], reason);
        return 1;
    }
    printf("paused %d services of %s for %s\n", count, argv[1], reason);
    return 0;
}
