/*
 * Keeps one flag per thread, unset at first and never cleared here.
 */
#include "output/log_drop.h"

namespace teskcli {

namespace {

thread_local bool dropped = false;

}  // namespace

void DropLogLinesOfThisThread() { dropped = true; }

bool LogLinesDroppedOnThisThread() { return dropped; }

}  // namespace teskcli
