#include "output/streamed_output.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace teskcli {

namespace {

// Large enough that a listing costs few writes, small beside the listing.
constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;

// The first failed write of the run: the output after it would have a hole.
int gFirstFailure = 0;

}  // namespace

StreamedOutput::StreamedOutput() {
    std::cout.flush();
    block_.reserve(kBlockBytes);
}

StreamedOutput &StreamedOutput::operator+=(std::string_view text) {
    if (block_.size() + text.size() > kBlockBytes) {
        WriteOut();
    }
    if (text.size() >= kBlockBytes) {
        // A whole JSON document goes out as it is, not copied.
        WriteWhole(text);
        return *this;
    }
    block_ += text;
    WriteOutWhenFull();
    return *this;
}

StreamedOutput &StreamedOutput::operator+=(char byte) {
    block_ += byte;
    WriteOutWhenFull();
    return *this;
}

void StreamedOutput::append(std::size_t count, char byte) {
    block_.append(count, byte);
    WriteOutWhenFull();
}

void StreamedOutput::Finish() { WriteOut(); }

void StreamedOutput::WriteOutWhenFull() {
    if (block_.size() >= kBlockBytes) {
        WriteOut();
    }
}

void StreamedOutput::WriteOut() {
    WriteWhole(block_);
    block_.clear();
}

void StreamedOutput::WriteWhole(std::string_view text) {
    std::string_view left = gFirstFailure == 0 ? text : std::string_view();
    while (!left.empty()) {
        const ssize_t written = write(STDOUT_FILENO, left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing would never end; none is expected.
            gFirstFailure = written < 0 ? errno : EIO;
            break;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
}

int StandardOutputFailure() { return gFirstFailure == EPIPE ? 0 : gFirstFailure; }

}  // namespace teskcli
