// Reading a whole report from a pipe, for the stand-in and its watcher alike.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace tesk::watch {

// Reads exactly `size` bytes, going on after a signal; false at the end of
// the pipe or an error before that.
inline bool ReadFully(int fd, void *buffer, std::size_t size) {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tesk::watch
