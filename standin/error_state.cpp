// The last error of each thread, with the file name and line it was recorded at.
#include <cstring>

#include "standin_internal.h"

namespace {

constexpr std::size_t kFileNameCapacity = 256;

struct ErrorState {
    int code = 0;
    int line = 0;
    // A copy, so that the caller's string need not outlive the call.
    char file[kFileNameCapacity] = "";
};

thread_local ErrorState tlsError;

}  // namespace

extern "C" {

void TLIBCErrSetEx(int code, const char *file, int line) {
    tlsError.code = code;
    tlsError.line = line;
    if (file == nullptr) {
        tlsError.file[0] = '\0';
        return;
    }
    std::strncpy(tlsError.file, file, kFileNameCapacity - 1);
    tlsError.file[kFileNameCapacity - 1] = '\0';
}

int TLIBCErrGet(void) { return tlsError.code; }

const char *TLIBCErrorGetFile(void) { return tlsError.file; }

int TLIBCErrorGetLine(void) { return tlsError.line; }

}  // extern "C"
