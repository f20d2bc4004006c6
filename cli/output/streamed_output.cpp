#include "output/streamed_output.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>

namespace teskcli {

namespace {

// Large enough that a listing costs few writes, small beside the listing.
constexpr std::size_t kBlockBytes = std::size_t{64} * 1024;

}  // namespace

StreamedOutput::StreamedOutput() {
    std::cout.flush();
    block_.reserve(kBlockBytes);
}

StreamedOutput &StreamedOutput::operator+=(std::string_view text) {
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

int StreamedOutput::Finish() {
    WriteOut();
    return failure_;
}

void StreamedOutput::WriteOutWhenFull() {
    if (block_.size() >= kBlockBytes) {
        WriteOut();
    }
}

void StreamedOutput::WriteOut() {
    std::string_view left = failure_ == 0 ? std::string_view(block_) : std::string_view();
    while (!left.empty()) {
        const ssize_t written = write(STDOUT_FILENO, left.data(), left.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that takes nothing would never end; none is expected.
            failure_ = written < 0 ? errno : EIO;
            break;
        }
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    block_.clear();
}

}  // namespace teskcli
