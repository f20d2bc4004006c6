// Standard output written in blocks as it is made, so that a long listing is
// never held whole before it is printed. The first write that fails is kept
// for the whole run, and nothing is written after it: the runner says that
// the output is incomplete instead of going on in silence.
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

    // Writes what is left.
    void Finish();

private:
    void WriteOutWhenFull();
    void WriteOut();
    static void WriteWhole(std::string_view text);

    std::string block_;
};

// Why standard output could not take what the run wrote (an errno), 0 when
// it took everything. A reader that went away (EPIPE, as "| head" does) is
// no failure: it wanted no more, and the rest is dropped.
int StandardOutputFailure();

}  // namespace teskcli
