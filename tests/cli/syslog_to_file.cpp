// Preloaded into the tool by its tests: the C library's syslog calls, as the
// tool hands them on, appended to the file named by TESK_TEST_SYSLOG_FILE,
// one "priority<TAB>text" record per call, each record ending in NUL so that
// a text with newlines stays one record.
#include <stdlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Only the tool is recorded: the programs it runs (its hooks) start without
// this library. In a cross build the emulator runs them on the build machine,
// whose loader could not load it and would say so on standard error.
__attribute__((constructor)) void LeaveTheProgramsTheToolRuns() { unsetenv("LD_PRELOAD"); }

void Record(int priority, const char *format, va_list arguments) {
    const char *path = std::getenv("TESK_TEST_SYSLOG_FILE");
    if (path == nullptr || format == nullptr) {
        return;
    }
    if (FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%d\t", priority);
        std::vfprintf(file, format, arguments);
        std::fputc('\0', file);
        std::fclose(file);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void vsyslog(int priority, const char *format,
                                                    va_list arguments) {
    Record(priority, format, arguments);
}

__attribute__((visibility("default"))) void __vsyslog_chk(int priority, int /*flag*/,
                                                          const char *format, va_list arguments) {
    Record(priority, format, arguments);
}

}  // extern "C"
