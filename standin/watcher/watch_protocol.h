/* What the stand-in and its program watcher (tesk-watcher) agree on. The
 * watcher is started as
 *   tesk-watcher REPORT-FD LIMIT-MS MODE HELD-FDS PROGRAM [ARGUMENT...]
 * MODE "tree": the program and everything it starts (setsid children too)
 * are waited for and killed together at the limit; "program": the program
 * alone is waited for. HELD-FDS: the caller's lock descriptors, comma
 * separated ("-" for none), which the watcher keeps open until it ends, so
 * that the locks outlive a caller that dies while the program runs. LIMIT-MS
 * 0: no limit. The watcher writes one report to REPORT-FD before it ends. */
#ifndef TESK_WATCH_PROTOCOL_H
#define TESK_WATCH_PROTOCOL_H

enum tesk_watch_outcome {
    TESK_WATCH_EXITED,     /* value: the program's exit status */
    TESK_WATCH_SIGNALLED,  /* value: the signal that ended it */
    TESK_WATCH_TIMED_OUT,  /* killed at the limit */
    TESK_WATCH_NOT_STARTED /* value: the errno of the failed start */
};

struct tesk_watch_report {
    int outcome;
    int value;
};

#define TESK_WATCH_MODE_TREE "tree"
#define TESK_WATCH_MODE_PROGRAM "program"
#define TESK_WATCH_NO_HELD_FDS "-"

/* Where the watcher lies, relative to the folder of libteskcore.so.6. */
#define TESK_WATCH_RELATIVE_PATH "teskcore/tesk-watcher"

#endif
