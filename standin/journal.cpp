#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

// A field never breaks the line or the columns: control bytes become '?'.
void AppendField(std::string &line, std::string_view field) {
    line += '\t';
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        line += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
}

std::string UtcTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    static_cast<void>(
        std::snprintf(text + length, sizeof text - length, ".%06ldZ", now.tv_nsec / 1000));
    return text;
}

void AppendLine(std::string_view action, std::string_view target, std::string_view detail) {
    std::string line = UtcTimestamp();
    AppendField(line, std::to_string(getpid()));
    AppendField(line, action);
    AppendField(line, target);
    if (!detail.empty()) {
        AppendField(line, detail);
    }
    line += '\n';
    const std::string path = RootPath("journal.log");
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // One write on an O_APPEND descriptor: lines of concurrent writers never interleave.
    [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

}  // namespace

void Journal(std::string_view action, std::string_view target, std::string_view detail) noexcept {
    try {
        AppendLine(action, target, detail);
    } catch (...) {
        // Out of memory for one line: the action stands, its line is lost.
    }
}

}  // namespace tesk::standin
