// Stopping is pausing here: the call goes through the exported symbol, so
// the dynamic linker binds it to the first definition, the tool's layer.
#include "teskcore.h"

extern "C" int TLIBServiceStop(const char *name, int /*flags*/) { return TLIBServicePause(name); }
