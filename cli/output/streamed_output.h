// Standard output written in blocks as it is made, so that a long listing is
// never held whole before it is printed. The first write that fails is kept,
// and nothing is written after it: the caller says that the output is
// incomplete instead of going on in silence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace teskcli {

class StreamedOutput {
public:
    // What std::cout holds goes out first, so that the bytes keep their order.
    StreamedOutput();
    StreamedOutput(const StreamedOutput &) = delete;
    StreamedOutput &operator=(const StreamedOutput &) = delete;

    StreamedOutput &operator+=(std::string_view text);
    StreamedOutput &operator+=(char byte);
    // `count` copies of `byte` (std::string's name for it).
    void append(std::size_t count, char byte);

    // Writes what is left: 0 when every byte went out, else the errno of the
    // write that failed.
    int Finish();

private:
    void WriteOutWhenFull();
    void WriteOut();

    std::string block_;
    int failure_ = 0;
};

}  // namespace teskcli
