// The optional describe query: names for the stand-in's own codes and the
// state of the programs it would run, for tools that show them to people.
#include <unistd.h>

#include <sys/stat.h>
#include <cstring>
#include <string>

#include "parsers.h"
#include "standin_internal.h"
#include "tesk_describe.h"

namespace tesk::standin {
namespace {

struct CodeName {
    int topic;
    int value;
    const char *text;
};

constexpr CodeName kCodeNames[] = {
    {TESK_DESCRIBE_STATUS, 0, "unknown"},
    {TESK_DESCRIBE_STATUS, 1, "running"},
    {TESK_DESCRIBE_STATUS, 2, "stopped"},
    {TESK_DESCRIBE_STATUS, 8, "paused"},
    {TESK_DESCRIBE_RUNKEY, 0, "disabled"},
    {TESK_DESCRIBE_RUNKEY, 1, "enabled"},
    {TESK_DESCRIBE_RUNKEY, 3, "enabled, held paused"},
    {TESK_DESCRIBE_ERROR, ERR_BAD_PARAMETERS,
     "the platform refused an argument (a name it cannot store: empty, longer than 255 bytes, "
     "with a blank at either end or a control character, or beginning with '#' or '[')"},
    {TESK_DESCRIBE_ERROR, kErrNoMemory, "the platform ran out of memory"},
    {TESK_DESCRIBE_ERROR, kErrNoService, "the registry has no such service"},
    {TESK_DESCRIBE_ERROR, kErrIo, "a file of the root could not be read or written"},
    {TESK_DESCRIBE_ERROR, kErrMalformedFile,
     "a file of the root is malformed (a service file, settings.conf, volumes.conf or "
     "shares.conf)"},
    {TESK_DESCRIBE_ERROR, kErrProgramFailed, "a hook, init job or tool program failed"},
    {TESK_DESCRIBE_ERROR, kErrNotFound,
     "something named was not found (a folder of the root, a setting group, a volume or share)"},
    {TESK_DESCRIBE_ERROR, kErrNoSpace, "an answer did not fit its buffer"},
    {TESK_DESCRIBE_ERROR, kErrLockState, "a lock was taken twice or given back unheld"},
    {TESK_DESCRIBE_ERROR, kErrInternal, "the platform failed inside"},
    {TESK_DESCRIBE_ERROR, kErrNotRegularFile,
     "a file of the root is a link, FIFO, folder or device where a regular file belongs (the "
     "platform's log names it)"},
    {TESK_DESCRIBE_ERROR, kErrFileTooLarge,
     "a file of the root is larger than the platform's limit (the platform's log names it)"},
    {TESK_DESCRIBE_ERROR, kErrNoWatcher,
     "the platform's program watcher tesk-watcher could not be started, so no hook, init job or "
     "program ran (the platform's log names its path; reinstall the platform)"},
};

int Answer(const std::string &text, char *buf, int size) {
    if (buf == nullptr || size <= 0 || text.size() >= static_cast<std::size_t>(size)) {
        if (buf != nullptr && size > 0) {
            buf[0] = '\0';
        }
        return -1;
    }
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

std::string ProgramState(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "missing";
    }
    return S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0 ? "runnable" : "not executable";
}

}  // namespace
}  // namespace tesk::standin

extern "C" int TeskStandinDescribe(int topic, int value, const char *text, char *buf, int size) {
    using namespace tesk::standin;
    try {
        switch (topic) {
        case TESK_DESCRIBE_ROOT:
            return Answer(RootDir(), buf, size);
        case TESK_DESCRIBE_PROGRAM:
            return text == nullptr ? Answer("", buf, 0)
                                   : Answer(ProgramState(ResolveProgram(text)), buf, size);
        case TESK_DESCRIBE_INIT_JOB:
            return text == nullptr || !IsSafeName(text)
                       ? Answer("", buf, 0)
                       : Answer(ProgramState(RootPath("initjobs/") + text), buf, size);
        case TESK_DESCRIBE_PARALLEL_READS:
            // Every read call takes its own per-thread state and file locks.
            return Answer("yes", buf, size);
        default:
            for (const CodeName &name : kCodeNames) {
                if (name.topic == topic && name.value == value) {
                    return Answer(name.text, buf, size);
                }
            }
            return Answer("", buf, 0);
        }
    } catch (...) {
        return Answer("", buf, 0);
    }
}
