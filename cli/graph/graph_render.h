// Rendering a DOT document with Graphviz's dot program, on pipes only: no
// file is made, so no name in a shared folder can be planted or left behind.
#pragma once

#include <string>

namespace teskcli {

// The dot program in an absolute folder of `path` (a PATH value), or "" when
// there is none. Empty and relative entries are skipped: they name the
// working folder, which may be anyone's.
std::string FindDot(const char *path);

// Hands `dot` to `program -T<format>` on its standard input and reads what
// it prints. False, with `failure` saying why in words, when a write, the
// read, the wait or dot itself fails, or when it prints nothing.
bool RenderWithDot(const std::string &program, const std::string &format, const std::string &dot,
                   std::string &rendered, std::string &failure);

}  // namespace teskcli
