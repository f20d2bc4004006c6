// syslog of the process, captured in memory. <syslog.h> is left out on
// purpose: with _FORTIFY_SOURCE it turns syslog into an inline wrapper.
#include "syslog_capture.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// `mutex` guards `lines`; each function that touches the lines holds it.
struct Capture {
    std::mutex mutex;
    std::vector<teskdouble::LogLine> lines;
};

Capture &TheCapture() {
    static auto *capture = new Capture;  // never destroyed: lines may come during exit
    return *capture;
}

// Shared by the four entry points below. It uses up `arguments`, so a caller must not read from
// them afterwards. Being noexcept, it has to catch everything itself, or an exception would end
// the process.
void Record(int priority, const char *format, va_list arguments) noexcept {
    try {
        std::string text;
        if (format != nullptr) {
            va_list measuring;
            // A va_list cannot be reused once vsnprintf has read it, so the measuring pass works
            // on a copy and the original is left for the real one.
            va_copy(measuring, arguments);
            const int length = std::vsnprintf(nullptr, 0, format, measuring);
            va_end(measuring);
            // An empty or failed format leaves the text empty, yet the line is still recorded with
            // its priority.
            if (length > 0) {
                // vsnprintf also writes a terminator, hence the extra byte: "abc" measures 3, gets
                // 4 bytes and is trimmed back to 3. The clamp turns a negative result into an
                // empty text.
                text.resize(static_cast<size_t>(length) + 1);
                const int written = std::vsnprintf(text.data(), text.size(), format, arguments);
                text.resize(static_cast<size_t>(std::clamp(written, 0, length)));
            }
        }
        Capture &capture = TheCapture();
        // Taken only after formatting, so threads that log at once wait just for the push.
        const std::lock_guard lock(capture.mutex);
        capture.lines.push_back({priority, std::move(text)});
    } catch (...) {
        // Out of memory while logging: the line is lost, the caller goes on.
    }
}

}  // namespace

namespace teskdouble {

// Returns a copy made under the lock, so the caller can read it while other threads go on logging.
std::vector<LogLine> CapturedLog() {
    Capture &capture = TheCapture();
    const std::lock_guard lock(capture.mutex);
    return capture.lines;
}

void ClearCapturedLog() {
    Capture &capture = TheCapture();
    const std::lock_guard lock(capture.mutex);
    capture.lines.clear();
}

}  // namespace teskdouble

extern "C" {

// Default visibility exports the symbol, so that it can stand in for the C library's function of
// the same name.
__attribute__((visibility("default"), format(printf, 2, 3))) void syslog(int priority,
                                                                         const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    Record(priority, format, arguments);
    va_end(arguments);
}

__attribute__((visibility("default"), format(printf, 2, 0))) void vsyslog(int priority,
                                                                          const char *format,
                                                                          va_list arguments) {
    Record(priority, format, arguments);
}

// With _FORTIFY_SOURCE, glibc's headers send syslog calls here instead. The flag has no effect on
// what is captured.
__attribute__((visibility("default"), format(printf, 3, 4))) void __syslog_chk(int priority,
                                                                               int /*flag*/,
                                                                               const char *format,
                                                                               ...) {
    va_list arguments;
    va_start(arguments, format);
    Record(priority, format, arguments);
    va_end(arguments);
}

__attribute__((visibility("default"), format(printf, 3, 0))) void __vsyslog_chk(int priority,
                                                                                int /*flag*/,
                                                                                const char *format,
                                                                                va_list arguments) {
    // The va_list stays the caller's to end, so there is no va_end here.
    Record(priority, format, arguments);
}

}  // extern "C"
