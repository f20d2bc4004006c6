// The library's log lines on standard error. The tool defines syslog,
// vsyslog and their fortified forms itself (exported from the executable, so
// the library's calls land here), writes a copy of each line to standard
// error and hands the call on unchanged to the C library's definition, so
// that syslog receives exactly what the library logged. The copy is labelled
// as the library's, with the line's level ("library (info): ..."), so that
// it never reads as one of the tool's own messages.
// A thread that drops its lines (log_drop.h) has neither.
#pragma once

#include <string>

namespace teskcli {

// Lines of this level (LOG_ERR = 3 ... LOG_DEBUG = 7) and more urgent are
// copied; a negative level copies none.
void SetLogCopyLevel(int level);

// Writes the count of a run of equal copies that is still open, so that the
// tool's own lines follow it.
void FlushLogCopy();

// A line kept at the foot of a terminal that rewrites itself (the progress
// of a long run): copies are written above it. "" takes it away.
void SetStatusLine(const std::string &line);

inline constexpr int kLogCopyNone = -1;
inline constexpr int kLogCopyDefault = 6;  // up to LOG_INFO
inline constexpr int kLogCopyVerbose = 7;  // LOG_DEBUG too

}  // namespace teskcli
