// Log lines that the calling thread would log, dropped instead: neither
// copied to standard error nor handed on to syslog (output/log_copy.cpp asks
// before either). For the tool's own reads on threads of their own, whose
// lines the reads that count repeat where they always came.
#pragma once

namespace teskcli {

void DropLogLinesOfThisThread();
bool LogLinesDroppedOnThisThread();

}  // namespace teskcli
