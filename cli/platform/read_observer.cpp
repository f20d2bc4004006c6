// The platform's read calls, defined in the executable so that the
// library's calls reach them first: each is handed on to the platform's own
// definition, and its result noted for the walk observed on the calling
// thread (walk_reads.h). The tool's own readers pass through.
#include <dlfcn.h>

#include "platform/walk_reads.h"
#include "teskcore.h"

namespace teskcli {

namespace {

// The platform's own definition, looked up once per call.
template <typename Function>
Function NextRead(const char *symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

}  // namespace teskcli

extern "C" {

// A call whose platform definition cannot be found fails, as the platform
// would fail it.
#define TESK_OBSERVED_READ(symbol, parameters, forwarded, proof)                   \
    __attribute__((visibility("default"))) int symbol parameters {                 \
        static auto *const next = teskcli::NextRead<decltype(&::symbol)>(#symbol); \
        const int result = next != nullptr ? next forwarded : -1;                  \
        teskcli::NoteRead(name, teskcli::ReadProof::proof, result);                \
        return result;                                                             \
    }
#include "platform/observed_reads.def"
#undef TESK_OBSERVED_READ

}  // extern "C"
