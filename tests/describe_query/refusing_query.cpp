// Preloaded into the tool by its tests: a describe query that is there but
// answers no topic, as a platform may have one that knows none of the
// stand-in's topics. Found ahead of the stand-in's own.
#include <stdlib.h>

#include "tesk_describe.h"

namespace {

// Only the tool gets this query: the programs it runs start without it. In a
// cross build the emulator runs them on the build machine, whose loader could
// not load it and would say so on standard error.
__attribute__((constructor)) void LeaveTheProgramsTheToolRuns() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int TeskStandinDescribe(int /*topic*/,
                                                                          int /*value*/,
                                                                          const char * /*text*/,
                                                                          char *buf, int size) {
    if (buf != nullptr && size > 0) {
        buf[0] = '\0';
    }
    return -1;
}
