/* The stand-in's optional describe query: what only this platform can tell
   about its own values (the names of its status codes, run keys and error
   codes, which root folder it reads, whether a hook or init job program is
   there and can be run, a digest of what it holds for a service or of what
   the caller's last call left for it, the actions it has hooks for, a key of
   a key/value file, what TLIBCExec returns). Its answers never touch the
   caller's error state. It is no part of the platform contract: a program
   looks it up at run time (dlsym) and does without it where it is missing. */
#ifndef TESK_DESCRIBE_H
#define TESK_DESCRIBE_H

#ifdef __cplusplus
extern "C" {
#endif

#define TESK_DESCRIBE_SYMBOL "TeskStandinDescribe"

/* Topics: what `value` or `text` is and what the answer holds. */
#define TESK_DESCRIBE_STATUS 1 /* value: a status code; answer: its meaning ("running") */
#define TESK_DESCRIBE_RUNKEY 2 /* value: a run key; answer: its meaning ("enabled") */
#define TESK_DESCRIBE_ERROR 3  /* value: an error code; answer: a sentence fragment */
#define TESK_DESCRIBE_ROOT 4   /* answer: the root folder the platform reads now */
#define TESK_DESCRIBE_PROGRAM \
    5 /* text: a hook; answer: "runnable", "missing" or "not executable" */
#define TESK_DESCRIBE_INIT_JOB 6 /* text: an init job name; answer as for TESK_DESCRIBE_PROGRAM */
#define TESK_DESCRIBE_PARALLEL_READS \
    7 /* answer: "yes" when the read calls may run on several threads at once */
/* The names the platform knows, one per line ("" when it knows none): */
#define TESK_DESCRIBE_SHARES 8          /* answer: the share names */
#define TESK_DESCRIBE_VOLUMES 9         /* answer: the volumes' mount paths */
#define TESK_DESCRIBE_SETTING_GROUPS 10 /* answer: the global setting groups */
#define TESK_DESCRIBE_SERVICE_STATE                                                          \
    11 /* text: a service name; answer: its status code, a blank, and a digest of everything \
         the platform holds for it (status, run key, override, lists, hooks, attributes);    \
         -1 when it cannot be read */
#define TESK_DESCRIBE_KEY_VALUE                                                          \
    12 /* text: a key/value file's path, '\n', a key; answer: "=" and the value when the \
         key is set, "" when the key or the file is absent; -1 when it cannot be read */
#define TESK_DESCRIBE_EXEC_RESULT \
    13 /* answer: "exit status" when TLIBCExec returns the program's exit status */
#define TESK_DESCRIBE_HOOK                                                               \
    14 /* text: a hook as TLIBServicecfgActionHookGet writes it; answer: the name of its \
         service ("" for a bare program path), '\n', the program's full path */
#define TESK_DESCRIBE_SETTINGS_FAULTS                                                       \
    15 /* answer: the faults of the platform's own settings that fail calls although the    \
         file parses (a bad hook time limit), one a line naming file and key; "" when none; \
         -1 when the settings cannot be read */
#define TESK_DESCRIBE_KEY_VALUE_KEYS                                                 \
    16 /* text: a key/value file's path; answer: its keys, one a line, in the file's \
         order ("" when the file is absent); -1 when it cannot be read */
#define TESK_DESCRIBE_ANSWER_LENGTH \
    17 /* answer: "yes" when a call with size 0 returns the length of its answer */
#define TESK_DESCRIBE_HOOK_ACTIONS                                                      \
    18 /* text: a service name; answer: the action codes for which it has a hook, one a \
         line in increasing order ("" when none), so that a caller reads those hooks    \
         alone; -1 when it cannot be read */
#define TESK_DESCRIBE_SERVICE_STATE_LEFT                                                      \
    19 /* text: a service name; answer: as for TESK_DESCRIBE_SERVICE_STATE, of the version of \
         the service's file that the calling thread's last call wrote, with no read; -1       \
         whenever the platform cannot vouch that it is the state that call left: the call     \
         wrote no version of that service it could prove in place, wrote more than once, or   \
         the thread started a program (a hook) since that write or began another call (a      \
         call refused for its arguments before it touched anything is none). A writer         \
         outside the platform after the call's write is not seen: the answer is the call's    \
         outcome, which a fresh read of TESK_DESCRIBE_SERVICE_STATE is not */

/* Writes the answer, terminated, into buf and returns its length; returns -1
   (buf empty when size > 0) for an unknown topic or value, when the answer
   cannot be given, or when it does not fit. With size 0 it writes nothing
   and returns the length the answer has (-1 when there is none), so that a
   caller of a long answer can ask again with length + 1 bytes; a platform
   that does so answers TESK_DESCRIBE_ANSWER_LENGTH with "yes", and on one
   that does not, -1 from a short buffer may mean either. */
int TeskStandinDescribe(int topic, int value, const char *text, char *buf, int size);
/* NOLINTBEGIN(modernize-use-using): a C header */
typedef int (*TeskStandinDescribeFunction)(int topic, int value, const char *text, char *buf,
                                           int size);
/* NOLINTEND(modernize-use-using) */

#ifdef __cplusplus
}
#endif

#endif /* TESK_DESCRIBE_H */
