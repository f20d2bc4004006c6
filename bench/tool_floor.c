/* The floor of a tool command: only the work no implementation can skip.
 *
 *   tool_floor [--print] ROOT MATCH WRITE PROGRAM [NAME...]
 *
 * Reads every service file of ROOT/services once (or only the NAMEs given):
 * openat on the held folder descriptor and one read each. A file whose text
 * holds MATCH ("" matches every file) is changed: with WRITE 1 its new text is
 * written to a temporary file, fsynced and renamed over it; with PROGRAM not
 * "-", PROGRAM is run once for it with posix_spawn and waited for. With
 * --print, the name and status of every file read are kept and printed at the
 * end, sorted by name, as a command that shows the whole registry must hold
 * them: the platform hands back its lists whole and sorted. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

enum { kFileLimit = 1 << 16 };

static int ReadOnce(int folder, const char *name, char *text) {
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const ssize_t got = read(fd, text, kFileLimit - 1);
    close(fd);
    if (got < 0) {
        return -1;
    }
    text[got] = '\0';
    return (int)got;
}

static void Rewrite(int folder, const char *name, const char *text, int length) {
    char temporary[300];
    snprintf(temporary, sizeof temporary, ".%s.tmp", name);
    const int fd = openat(folder, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, text, (size_t)length) != length || fsync(fd) != 0) {
        perror("tool_floor: write");
        exit(1);
    }
    close(fd);
    if (renameat(folder, temporary, folder, name) != 0) {
        perror("tool_floor: rename");
        exit(1);
    }
}

static void Run(const char *program) {
    char *argv[] = {(char *)program, (char *)"restart", NULL};
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, program, NULL, NULL, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid) {
        perror("tool_floor: spawn");
        exit(1);
    }
}

struct Row {
    char *name;
    int status;
};

struct Work {
    int folder;
    const char *match;
    int write;
    const char *program;
    char *text;
    long changed;
    struct Row *rows; /* with --print, else NULL */
    size_t count;
    size_t room;
};

static int StatusOf(const char *text) {
    const char *line = strstr(text, "\nstatus = ");
    return line != NULL ? atoi(line + strlen("\nstatus = ")) : 0;
}

static void Keep(struct Work *work, const char *name) {
    if (work->count == work->room) {
        work->room = work->room == 0 ? 1024 : 2 * work->room;
        work->rows = realloc(work->rows, work->room * sizeof *work->rows);
        if (work->rows == NULL) {
            perror("tool_floor: rows");
            exit(1);
        }
    }
    work->rows[work->count].name = strdup(name);
    work->rows[work->count].status = StatusOf(work->text);
    ++work->count;
}

static int ByName(const void *a, const void *b) {
    return strcmp(((const struct Row *)a)->name, ((const struct Row *)b)->name);
}

static void PrintRows(struct Work *work) {
    qsort(work->rows, work->count, sizeof *work->rows, ByName);
    for (size_t i = 0; i < work->count; ++i) {
        printf("%s\t%d\n", work->rows[i].name, work->rows[i].status);
    }
}

static void Visit(struct Work *work, const char *name) {
    const int length = ReadOnce(work->folder, name, work->text);
    if (length >= 0 && work->rows != NULL) {
        Keep(work, name);
    }
    if (length < 0 || (work->match[0] != '\0' && strstr(work->text, work->match) == NULL)) {
        return;
    }
    ++work->changed;
    if (work->write) {
        Rewrite(work->folder, name, work->text, length);
    }
    if (strcmp(work->program, "-") != 0) {
        Run(work->program);
    }
}

int main(int argc, char **argv) {
    const int print = argc > 1 && strcmp(argv[1], "--print") == 0;
    argc -= print;
    argv += print;
    if (argc < 5) {
        fprintf(stderr, "usage: tool_floor [--print] ROOT MATCH WRITE PROGRAM [NAME...]\n");
        return 2;
    }
    char services[4096];
    snprintf(services, sizeof services, "%s/services", argv[1]);
    static char text[kFileLimit];
    struct Work work = {open(services, O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        argv[2],
                        atoi(argv[3]),
                        argv[4],
                        text,
                        0,
                        print ? malloc(sizeof(struct Row)) : NULL,
                        0,
                        print ? 1 : 0};
    if (work.folder < 0) {
        perror("tool_floor: services");
        return 1;
    }
    if (argc > 5) {
        for (int i = 5; i < argc; ++i) {
            Visit(&work, argv[i]);
        }
    } else {
        DIR *listing = fdopendir(dup(work.folder));
        for (struct dirent *entry = readdir(listing); entry != NULL; entry = readdir(listing)) {
            if (entry->d_name[0] != '.') {
                Visit(&work, entry->d_name);
            }
        }
        closedir(listing);
    }
    if (print) {
        PrintRows(&work);
    } else {
        printf("%ld\n", work.changed);
    }
    return 0;
}
