// <syslog.h> is left out on purpose: with _FORTIFY_SOURCE it turns syslog
// into an inline wrapper, and these are the definitions themselves.
#include "output/log_copy.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "output/log_drop.h"

// The log mask is all this file needs of <syslog.h>.
extern "C" int setlogmask(int mask) noexcept;

namespace teskcli {

namespace {

std::atomic<int> copyLevel{kLogCopyNone};

// A platform that logs the same line on every call (a malformed file read
// again and again) would bury the other lines: a run of equal copies shows
// as the first one and a count. syslog still gets every line.
struct RepeatedCopies {
    std::mutex lock;
    std::string last;
    std::size_t repeats = 0;
    std::string status;  // the line at the foot of the terminal, shown
};
RepeatedCopies repeated;

constexpr const char *kLevelWords[] = {"emergency", "alert",  "critical", "error",
                                       "warning",   "notice", "info",     "debug"};
constexpr int kLevelMask = 0x07;

std::string Format(const char *format, va_list arguments) {
    va_list measuring;
    va_copy(measuring, arguments);
    // The list comes started from syslog's or vsyslog's caller; the analyzer
    // cannot see that through vsyslog's own entry point.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int written = std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(std::clamp(written, 0, length)));
    return text;
}

void WriteAll(const std::string &line) {
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t written = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

// Back to the start of the line, which is cleared.
constexpr const char *kClearLine = "\r\033[K";

// Writes a whole line above the status line. Called with repeated.lock held.
void WriteAbove(const std::string &line) {
    if (repeated.status.empty()) {
        WriteAll(line);
        return;
    }
    WriteAll(kClearLine + line + repeated.status);
}

// Called with repeated.lock held.
void WriteRepeats() {
    if (repeated.repeats > 0) {
        WriteAbove("(the line above was logged " + std::to_string(repeated.repeats) + " more time" +
                   (repeated.repeats == 1 ? "" : "s") + ")\n");
        repeated.repeats = 0;
    }
}

// Copies the line to standard error when its level is shown and the log
// mask lets it through (a dry run holds the library's lines back); errno is
// kept for the call that follows, since a format may hold %m.
void Copy(int priority, const char *format, va_list arguments) noexcept {
    const int level = priority & kLevelMask;
    // setlogmask(0) only reads the mask, which the tool sets before any thread runs.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    if (format == nullptr || level > copyLevel.load() || (setlogmask(0) & (1 << level)) == 0) {
        return;
    }
    const int saved = errno;
    try {
        std::string line = "library (";
        line += kLevelWords[level];
        line += "): ";
        line += Format(format, arguments);
        if (line.back() != '\n') {
            line += '\n';
        }
        const std::lock_guard<std::mutex> hold(repeated.lock);
        if (line == repeated.last) {
            ++repeated.repeats;
        } else {
            WriteRepeats();
            WriteAbove(line);
            repeated.last = std::move(line);
        }
    } catch (...) {
        // Out of memory while logging: the copy is lost, syslog still gets the line.
    }
    errno = saved;
}

using PlainLog = void (*)(int, const char *, va_list);
using FortifiedLog = void (*)(int, int, const char *, va_list);

// The C library's syslog tries to connect to /dev/log again on every line
// while nothing listens there: without that socket the lines are dropped
// right away, so a run makes at most one try. Another syslog in front of the
// C library's (a test's recorder) always gets them.
bool Forwarded(void *next) {
    static const bool systemLog = []() {
        struct stat status {};
        return stat("/dev/log", &status) == 0 && S_ISSOCK(status.st_mode);
    }();
    Dl_info info{};
    const bool cLibrary =
        dladdr(next, &info) != 0 && info.dli_fname != nullptr &&
        std::string_view(info.dli_fname).find("/libc.so") != std::string_view::npos;
    return systemLog || !cLibrary;
}

template <typename Function>
Function Next(const char *name) {
    void *next = dlsym(RTLD_NEXT, name);
    return next != nullptr && Forwarded(next) ? reinterpret_cast<Function>(next) : nullptr;
}

void Plain(int priority, const char *format, va_list arguments) {
    if (LogLinesDroppedOnThisThread()) {
        return;
    }
    va_list copy;
    va_copy(copy, arguments);
    Copy(priority, format, copy);
    va_end(copy);
    static const auto next = Next<PlainLog>("vsyslog");
    if (next != nullptr) {
        next(priority, format, arguments);
    }
}

void Fortified(int priority, int flag, const char *format, va_list arguments) {
    if (LogLinesDroppedOnThisThread()) {
        return;
    }
    va_list copy;
    va_copy(copy, arguments);
    Copy(priority, format, copy);
    va_end(copy);
    static const auto next = Next<FortifiedLog>("__vsyslog_chk");
    if (next != nullptr) {
        next(priority, flag, format, arguments);
    }
}

}  // namespace

void SetLogCopyLevel(int level) { copyLevel.store(level); }

void FlushLogCopy() {
    const std::lock_guard<std::mutex> hold(repeated.lock);
    WriteRepeats();
    repeated.last.clear();
}

void SetStatusLine(const std::string &line) {
    const std::lock_guard<std::mutex> hold(repeated.lock);
    WriteRepeats();
    repeated.last.clear();
    if (line != repeated.status) {
        WriteAll(kClearLine + line);
        repeated.status = line;
    }
}

}  // namespace teskcli

extern "C" {

__attribute__((visibility("default"), format(printf, 2, 3))) void syslog(int priority,
                                                                         const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    teskcli::Plain(priority, format, arguments);
    va_end(arguments);
}

__attribute__((visibility("default"), format(printf, 2, 0))) void vsyslog(int priority,
                                                                          const char *format,
                                                                          va_list arguments) {
    teskcli::Plain(priority, format, arguments);
}

__attribute__((visibility("default"), format(printf, 3, 4))) void __syslog_chk(int priority,
                                                                               int flag,
                                                                               const char *format,
                                                                               ...) {
    va_list arguments;
    va_start(arguments, format);
    teskcli::Fortified(priority, flag, format, arguments);
    va_end(arguments);
}

__attribute__((visibility("default"), format(printf, 3, 0))) void __vsyslog_chk(int priority,
                                                                                int flag,
                                                                                const char *format,
                                                                                va_list arguments) {
    teskcli::Fortified(priority, flag, format, arguments);
}

}  // extern "C"
