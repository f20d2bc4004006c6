// The optional describe query: names for the stand-in's own codes and the
// state of the programs it would run, for tools that show them to people.
#include <unistd.h>

#include <sys/stat.h>
#include <array>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "parsers.h"
#include "registry.h"
#include "root_tables.h"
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
    {TESK_DESCRIBE_ERROR, kErrListChanged,
     "another writer changed the list since it was read, so writing it back would have undone "
     "that change (run the command again)"},
    {TESK_DESCRIBE_ERROR, kErrServiceNotRunning,
     "the hook was not run: its service was paused or stopped after its status was read"},
    {TESK_DESCRIBE_ERROR, kErrNoWatcher,
     "the platform's program watcher tesk-watcher could not be started, so no hook, init job or "
     "program ran (the platform's log names its path; reinstall the platform)"},
};

// No answer: -1, with the buffer emptied.
int NoAnswer(char *buf, int size) {
    if (buf != nullptr && size > 0) {
        buf[0] = '\0';
    }
    return -1;
}

// The answer and its length. Asked with size 0, only its length, so that a
// caller can give a long answer the room it needs; one that does not fit is
// none.
int Answer(std::string_view text, char *buf, int size) {
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) {
        return NoAnswer(buf, size);
    }
    if (size == 0) {
        return static_cast<int>(text.size());
    }
    if (buf == nullptr || size < 0 || text.size() >= static_cast<std::size_t>(size)) {
        return NoAnswer(buf, size);
    }
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = '\0';
    return static_cast<int>(text.size());
}

std::string ProgramState(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "missing";
    }
    return S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0 ? "runnable" : "not executable";
}

template <typename Rows, typename Name>
std::optional<std::string> NameLines(const std::optional<Rows> &rows, Name name) {
    if (!rows) {
        return std::nullopt;
    }
    std::string lines;
    for (const auto &row : *rows) {
        lines += name(row);
        lines += '\n';
    }
    return lines;
}

// The names of a topic of known names; nullopt when their file cannot be read.
std::optional<std::string> KnownNames(int topic) {
    switch (topic) {
    case TESK_DESCRIBE_SHARES:
        return NameLines(LoadShares(), [](const Share &share) { return share.name; });
    case TESK_DESCRIBE_VOLUMES:
        return NameLines(LoadVolumes(), [](const Volume &volume) { return volume.mountPath; });
    case TESK_DESCRIBE_SETTING_GROUPS: {
        const std::optional<Settings> settings = LoadSettings();
        return NameLines(settings ? std::optional(settings->groups) : std::nullopt,
                         [](const auto &group) { return group.first; });
    }
    default:
        return std::nullopt;
    }
}

// The caller's error state, put back as it was when the answer is written:
// reading a file for an answer records errors the caller never asked for.
class CallerErrorKept {
public:
    CallerErrorKept()
        : code_(TLIBCErrGet()), file_(TLIBCErrorGetFile()), line_(TLIBCErrorGetLine()) {}
    ~CallerErrorKept() { TLIBCErrSetEx(code_, file_.c_str(), line_); }
    CallerErrorKept(const CallerErrorKept &) = delete;
    CallerErrorKept &operator=(const CallerErrorKept &) = delete;

private:
    int code_;
    std::string file_;
    int line_;
};

void AddLine(std::string &text, std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\n");
}

void AddLine(std::string &text, std::string_view lead, std::string_view key,
             std::string_view value) {
    text.append(lead).append(key).append("=").append(value).append("\n");
}

// A number as decimal text, in `room`.
std::string_view Decimal(int value, std::array<char, 12> &room) {
    return {room.data(), std::to_chars(room.data(), room.data() + room.size(), value).ptr};
}

// Everything the platform holds for the service, one line each, so that two
// reads give the same text exactly when nothing of it changed. Written over
// `text`, whose room is kept from one answer to the next: tools ask for the
// state around every step.
void RecordText(const CompactRecord &record, std::string &text) {
    std::array<char, 12> number{};
    text.clear();
    AddLine(text, "supported", record.supported() ? "yes" : "no");
    AddLine(text, "status", Decimal(record.status(), number));
    AddLine(text, "runkey", Decimal(record.runKey(), number));
    AddLine(text, "override", record.overridden() ? "yes" : "no");
    for (const auto &[key, value] : record.Attributes()) {
        AddLine(text, "attribute ", key, value);
    }
    for (const auto &[action, program] : record.Hooks()) {
        AddLine(text, "hook ", Decimal(action, number), program);
    }
    for (const int category : ListCategories()) {
        for (const std::string &entry : record.List(category)) {
            AddLine(text, ListSectionName(category), entry);
        }
    }
}

// The status, a blank and the digest: the status comes first so that a tool
// that needs only it after a step reads no more.
int StateAnswer(const ServicePtr &file, char *buf, int size) {
    if (!file) {
        return NoAnswer(buf, size);
    }
    thread_local std::string text;
    RecordText(*file, text);
    // The digest in sixteen hex digits, with no formatting pass: tools ask
    // for it around every step.
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    std::array<char, 32> answer{};
    char *end = std::to_chars(answer.data(), answer.data() + 12, file->status()).ptr;
    *end++ = ' ';
    const std::uint64_t digest = StableHash(text);
    for (int shift = 60; shift >= 0; shift -= 4) {
        *end++ = kHexDigits[(digest >> static_cast<unsigned>(shift)) & 0xFU];
    }
    return Answer(std::string_view(answer.data(), end), buf, size);
}

int ServiceState(const char *name, char *buf, int size) {
    return StateAnswer(name != nullptr ? LoadService(name) : nullptr, buf, size);
}

// What the thread's last call left, with no read: a tool takes it as the
// state after its step.
int StateLeftByCall(const char *name, char *buf, int size) {
    return StateAnswer(name != nullptr ? StateLeftByThisThreadsCall(name) : nullptr, buf, size);
}

// The action codes with a hook, one a line.
int HookActions(const char *name, char *buf, int size) {
    const ServicePtr file = name != nullptr ? LoadService(name) : nullptr;
    if (!file) {
        return NoAnswer(buf, size);
    }
    std::string actions;
    for (int action = kActionStart; action <= kActionResume; ++action) {
        if (file->Hook(action)) {
            actions += static_cast<char>('0' + action);
            actions += '\n';
        }
    }
    return Answer(actions, buf, size);
}

// text: "FILE\nKEY".
int KeyValueState(const char *text, char *buf, int size) {
    const char *newline = text != nullptr ? std::strchr(text, '\n') : nullptr;
    if (newline == nullptr) {
        return NoAnswer(buf, size);
    }
    const std::optional<std::optional<std::string>> value =
        KeyValueNow(std::string(text, newline), newline + 1);
    if (!value) {
        return NoAnswer(buf, size);
    }
    return Answer(*value ? "=" + **value : std::string(), buf, size);
}

int KeyValueKeys(const char *path, char *buf, int size) {
    const std::optional<std::string> keys =
        NameLines(path != nullptr ? KeyValueKeysNow(path) : std::nullopt,
                  [](const std::string &key) { return key; });
    return keys ? Answer(*keys, buf, size) : NoAnswer(buf, size);
}

std::string HookPartsText(std::string_view hook) {
    const HookParts parts = SplitHookText(hook);
    return std::string(parts.service) + "\n" + ResolveProgram(parts.program);
}

}  // namespace
}  // namespace tesk::standin

extern "C" int TeskStandinDescribe(int topic, int value, const char *text, char *buf, int size) {
    using namespace tesk::standin;
    const CallerErrorKept kept;
    try {
        switch (topic) {
        case TESK_DESCRIBE_SERVICE_STATE:
            return ServiceState(text, buf, size);
        case TESK_DESCRIBE_SERVICE_STATE_LEFT:
            return StateLeftByCall(text, buf, size);
        case TESK_DESCRIBE_HOOK_ACTIONS:
            return HookActions(text, buf, size);
        case TESK_DESCRIBE_KEY_VALUE:
            return KeyValueState(text, buf, size);
        case TESK_DESCRIBE_KEY_VALUE_KEYS:
            return KeyValueKeys(text, buf, size);
        case TESK_DESCRIBE_EXEC_RESULT:
            // RunProgram hands back what the program exited with.
            return Answer("exit status", buf, size);
        case TESK_DESCRIBE_ROOT:
            return Answer(RootDir(), buf, size);
        case TESK_DESCRIBE_PROGRAM:
            return text == nullptr
                       ? NoAnswer(buf, size)
                       : Answer(ProgramState(ResolveProgram(SplitHookText(text).program)), buf,
                                size);
        case TESK_DESCRIBE_SETTINGS_FAULTS: {
            const std::optional<std::string> faults = SettingsFaults();
            return faults ? Answer(*faults, buf, size) : NoAnswer(buf, size);
        }
        case TESK_DESCRIBE_HOOK:
            return text == nullptr ? NoAnswer(buf, size) : Answer(HookPartsText(text), buf, size);
        case TESK_DESCRIBE_INIT_JOB:
            return text == nullptr || !IsSafeName(text)
                       ? NoAnswer(buf, size)
                       : Answer(ProgramState(RootPath("initjobs/") + text), buf, size);
        case TESK_DESCRIBE_ANSWER_LENGTH:  // Answer tells it.
        case TESK_DESCRIBE_PARALLEL_READS:
            // Every read call takes its own per-thread state and file locks.
            return Answer("yes", buf, size);
        case TESK_DESCRIBE_SHARES:
        case TESK_DESCRIBE_VOLUMES:
        case TESK_DESCRIBE_SETTING_GROUPS: {
            const std::optional<std::string> names = KnownNames(topic);
            return names ? Answer(*names, buf, size) : NoAnswer(buf, size);
        }
        default:
            for (const CodeName &name : kCodeNames) {
                if (name.topic == topic && name.value == value) {
                    return Answer(name.text, buf, size);
                }
            }
            return NoAnswer(buf, size);
        }
    } catch (...) {
        return NoAnswer(buf, size);
    }
}
