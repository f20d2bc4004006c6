/* tesk-watcher: starts one program for the stand-in and waits for it, so that
 * the caller is never copied (it is started by posix_spawn) and the program's
 * end reaches the caller whatever the caller does with SIGCHLD. It keeps the
 * caller's lock descriptors open until the program and, in tree mode, every
 * process it started are gone; it survives the terminal's signals, so that a
 * Ctrl-C to the caller's process group cannot leave a program running past
 * its limit; and the program gets no descriptor of the caller above 2.
 * The arguments are described in watch_protocol.h. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "watch_protocol.h"

enum { kMaxHeld = 4096, kFirstProgramArgument = 5 };

/* Signals a terminal sends to its whole foreground group: the watcher must
 * live through them to enforce the limit; the program gets the caller's
 * setting of each back. */
static const int kTerminalSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE};
enum { kTerminalSignalCount = sizeof kTerminalSignals / sizeof kTerminalSignals[0] };

struct Request {
    int reportFd;
    long limitMs;
    int tree;
    int held[kMaxHeld];
    int heldCount;
    char **argv; /* the program and its arguments */
};

struct CallerSignals {
    struct sigaction terminal[kTerminalSignalCount];
    sigset_t mask;
};

static int ParseNumber(const char *text, long *value) {
    char *end = NULL;
    errno = 0;
    *value = strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

static int ParseHeld(char *list, struct Request *request) {
    if (strcmp(list, TESK_WATCH_NO_HELD_FDS) == 0) {
        return 1;
    }
    for (char *item = strtok(list, ","); item != NULL; item = strtok(NULL, ",")) {
        long fd = 0;
        if (request->heldCount == kMaxHeld || !ParseNumber(item, &fd) || fd > INT_MAX) {
            return 0;
        }
        request->held[request->heldCount++] = (int)fd;
    }
    return 1;
}

static int ParseRequest(int argc, char **argv, struct Request *request) {
    long reportFd = 0;
    if (argc <= kFirstProgramArgument || !ParseNumber(argv[1], &reportFd) || reportFd > INT_MAX ||
        !ParseNumber(argv[2], &request->limitMs)) {
        return 0;
    }
    request->reportFd = (int)reportFd;
    request->tree = strcmp(argv[3], TESK_WATCH_MODE_TREE) == 0;
    if (!request->tree && strcmp(argv[3], TESK_WATCH_MODE_PROGRAM) != 0) {
        return 0;
    }
    request->argv = argv + kFirstProgramArgument;
    return ParseHeld(argv[4], request);
}

static void CloseRange(int first, int last) {
    if (first > last) {
        return;
    }
#ifdef SYS_close_range
    if (syscall(SYS_close_range, (unsigned)first, (unsigned)last, 0U) == 0) {
        return;
    }
#endif
    /* Kernels before 5.9 (and emulators) have no close_range. */
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int end = openMax > 0 && openMax < last ? (int)openMax : last;
    for (int fd = first; fd <= end; ++fd) {
        close(fd);
    }
}

static int CompareInts(const void *a, const void *b) {
    const int left = *(const int *)a;
    const int right = *(const int *)b;
    return (left > right) - (left < right);
}

/* Closes every descriptor above 2 except the sorted ones to keep. */
static void CloseAllBut(const int *keep, int count) {
    int next = 3;
    for (int i = 0; i < count; ++i) {
        if (keep[i] >= next) {
            CloseRange(next, keep[i] - 1);
            next = keep[i] + 1;
        }
    }
    CloseRange(next, INT_MAX);
}

static void KeepOnlyRequested(struct Request *request) {
    int keep[kMaxHeld + 1];
    memcpy(keep, request->held, sizeof(int) * (size_t)request->heldCount);
    keep[request->heldCount] = request->reportFd;
    qsort(keep, (size_t)request->heldCount + 1, sizeof keep[0], CompareInts);
    CloseAllBut(keep, request->heldCount + 1);
    for (int i = 0; i <= request->heldCount; ++i) {
        fcntl(keep[i], F_SETFD, FD_CLOEXEC);
    }
}

/* SIGCHLD blocked and at its default, so that every end waits to be taken. */
static void PrepareSignals(struct CallerSignals *caller) {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    for (int i = 0; i < kTerminalSignalCount; ++i) {
        sigaction(kTerminalSignals[i], &ignore, &caller->terminal[i]);
    }
    struct sigaction byDefault;
    memset(&byDefault, 0, sizeof byDefault);
    byDefault.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &byDefault, NULL);
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child, &caller->mask);
}

static void Report(const struct Request *request, int outcome, int value) {
    const struct tesk_watch_report report = {outcome, value};
    const ssize_t written = write(request->reportFd, &report, sizeof report);
    (void)written; /* a caller that is gone reads nothing */
}

/* The program in a process group of its own, so that a kill at the limit
 * reaches its children too, with the caller's signal settings. */
static _Noreturn void ExecProgram(const struct Request *request, const struct CallerSignals *caller,
                                  int execFd) {
    setpgid(0, 0);
    for (int i = 0; i < kTerminalSignalCount; ++i) {
        sigaction(kTerminalSignals[i], &caller->terminal[i], NULL);
    }
    sigprocmask(SIG_SETMASK, &caller->mask, NULL);
    CloseRange(3, execFd - 1);
    CloseRange(execFd + 1, INT_MAX);
    execv(request->argv[0], request->argv);
    const int execErrno = errno;
    const ssize_t written = write(execFd, &execErrno, sizeof execErrno);
    (void)written;
    _exit(127);
}

static int ReadFully(int fd, void *buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, (char *)buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        got += (size_t)n;
    }
    return 1;
}

/* The program's pid, or -1 with the errno of the failed start. */
static pid_t StartProgram(const struct Request *request, const struct CallerSignals *caller,
                          int *startErrno) {
    int exec[2];
    if (pipe2(exec, O_CLOEXEC) != 0) {
        *startErrno = errno;
        return -1;
    }
    const pid_t program = fork();
    if (program == 0) {
        close(exec[0]);
        ExecProgram(request, caller, exec[1]);
    }
    *startErrno = errno;
    close(exec[1]);
    if (program > 0) {
        setpgid(program, program); /* also here, so that no kill can come before it */
        /* The close-on-exec pipe closes without a word when the exec succeeded. */
        if (ReadFully(exec[0], startErrno, sizeof *startErrno)) {
            waitpid(program, NULL, 0);
            close(exec[0]);
            return -1;
        }
    }
    close(exec[0]);
    return program;
}

static long MonotonicMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

/* The parent pid in /proc/PID/stat, read after the name's closing ')'. */
static long ParentOf(const char *pid) {
    char path[NAME_MAX + 16];
    char stat[512];
    snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t got = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (got <= 0) {
        return -1;
    }
    stat[got] = '\0';
    const char *nameEnd = strrchr(stat, ')');
    char state = 0;
    long parent = -1;
    if (nameEnd == NULL || sscanf(nameEnd + 1, " %c %ld", &state, &parent) != 2) {
        return -1;
    }
    return parent;
}

/* Kills every child of the watcher: a subreaper, it is the parent of every
 * orphan of the program's tree, so that rounds of this reach them all. */
static void KillChildren(void) {
    DIR *proc = opendir("/proc");
    if (proc == NULL) {
        return;
    }
    const long self = (long)getpid();
    for (struct dirent *entry = readdir(proc); entry != NULL; entry = readdir(proc)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && ParentOf(entry->d_name) == self) {
            kill((pid_t)strtol(entry->d_name, NULL, 10), SIGKILL);
        }
    }
    closedir(proc);
}

/* Kills what is left of the program at the limit and reaps it all. */
static void KillTree(pid_t program, int tree) {
    kill(-program, SIGKILL);
    kill(program, SIGKILL);
    if (!tree) {
        waitpid(program, NULL, 0);
        return;
    }
    for (;;) {
        KillChildren();
        if (waitpid(-1, NULL, 0) < 0 && errno == ECHILD) {
            return;
        }
    }
}

struct Watch {
    pid_t program;
    int programStatus;
    int programEnded;
};

/* Reaps what has ended; 1 once nothing is left to wait for. */
static int ReapEnded(struct Watch *watch, int tree) {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(tree ? -1 : watch->program, &status, WNOHANG);
        if (ended == watch->program) {
            watch->programStatus = status;
            watch->programEnded = 1;
        }
        if (ended < 0 && errno == ECHILD) {
            return 1;
        }
        if (ended <= 0) {
            return !tree && watch->programEnded;
        }
        if (!tree && watch->programEnded) {
            return 1;
        }
    }
}

/* Waits until the program (and, in tree mode, all it started) has ended, or
 * until the limit; 0 when the limit came first. */
static int AwaitEnd(struct Watch *watch, const struct Request *request) {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    const long deadline = MonotonicMs() + request->limitMs;
    while (!ReapEnded(watch, request->tree)) {
        if (request->limitMs <= 0) {
            sigwaitinfo(&child, NULL);
            continue;
        }
        const long remaining = deadline - MonotonicMs();
        if (remaining <= 0) {
            return 0;
        }
        const struct timespec wait = {remaining / 1000, (remaining % 1000) * 1000000L};
        sigtimedwait(&child, NULL, &wait);
    }
    return 1;
}

int main(int argc, char **argv) {
    static struct Request request;
    if (!ParseRequest(argc, argv, &request)) {
        fprintf(stderr,
                "tesk-watcher: the stand-in starts this program itself, with a report "
                "descriptor, a time limit, a mode, the lock descriptors and a program; it is not "
                "meant to be run by hand.\n");
        return 2;
    }
    KeepOnlyRequested(&request);
    struct CallerSignals caller;
    PrepareSignals(&caller);
    if (request.tree) {
        prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L);
    }
    int startErrno = 0;
    struct Watch watch = {StartProgram(&request, &caller, &startErrno), 0, 0};
    if (watch.program < 0) {
        Report(&request, TESK_WATCH_NOT_STARTED, startErrno);
        return 0;
    }
    if (!AwaitEnd(&watch, &request)) {
        KillTree(watch.program, request.tree);
        Report(&request, TESK_WATCH_TIMED_OUT, 0);
    } else if (WIFEXITED(watch.programStatus)) {
        Report(&request, TESK_WATCH_EXITED, WEXITSTATUS(watch.programStatus));
    } else {
        Report(&request, TESK_WATCH_SIGNALLED, WTERMSIG(watch.programStatus));
    }
    return 0;
}
