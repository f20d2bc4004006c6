/*
 * Puts platform values into words and answers questions about platform state through one optional
 * describe function found by symbol at run time. Short answers go through Describe and its fixed
 * buffer, while lists of names go through LongAnswer, which finds the room they need. Status and
 * run-key words come from small built-in tables first and the platform second; error words take
 * the reverse order. A missing function or a negative result becomes an empty optional, which is
 * either replaced by a fallback or passed on as "cannot tell".
 */
#include "output/platform_words.h"

#include <dlfcn.h>

#include <array>
#include <iomanip>
#include <sstream>

#include "tesk_describe.h"
#include "teskcore.h"

namespace teskcli {

namespace {

// The lookup runs once and its result is kept, null included, so a definition loaded after the
// first call goes unseen.
TeskStandinDescribeFunction DescribeQuery() {
    static const auto query =
        reinterpret_cast<TeskStandinDescribeFunction>(dlsym(RTLD_DEFAULT, TESK_DESCRIBE_SYMBOL));
    return query;
}

// Makes one attempt with 4096 bytes and does not retry, so a topic whose answer may be longer
// belongs in LongAnswer.
std::optional<std::string> Describe(int topic, int value, const char *text = nullptr) {
    const TeskStandinDescribeFunction query = DescribeQuery();
    std::array<char, 4096> answer{};
    if (query == nullptr ||
        query(topic, value, text, answer.data(), static_cast<int>(answer.size())) < 0) {
        return std::nullopt;
    }
    return std::string(answer.data());
}

// The answer in a zero-filled buffer of `room` bytes, when it fits.
std::optional<std::string> Asked(TeskStandinDescribeFunction query, int topic, const char *text,
                                 std::size_t room) {
    std::vector<char> answer(room, '\0');
    if (query(topic, 0, text, answer.data(), static_cast<int>(room)) < 0) {
        return std::nullopt;
    }
    return std::string(answer.data());
}

constexpr std::size_t kShortAnswer = 4096;
constexpr std::size_t kLongestAnswer = std::size_t{64} << 20U;

// Where the platform does not tell an answer's length: room 16 times as
// large each time, up to a size no table of names reaches.
std::optional<std::string> GrownAnswer(TeskStandinDescribeFunction query, int topic,
                                       const char *text) {
    // The sizes tried are 65536, 1048576 and 16777216 bytes; the next, 268435456, is past the
    // limit of 67108864, so at most three asks are made.
    for (std::size_t room = kShortAnswer * 16; room <= kLongestAnswer; room *= 16) {
        if (std::optional<std::string> answer = Asked(query, topic, text, room)) {
            return answer;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LongAnswer(DescribeFunction query, int topic, const char *text) {
    constexpr int kMostAsks = 4;
    if (query == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> answer = Asked(query, topic, text, kShortAnswer);
    if (answer) {
        return answer;
    }
    // A platform that does not know this topic gives an empty optional, which also differs from
    // "yes" and so leads to the growing buffer.
    if (Asked(query, TESK_DESCRIBE_ANSWER_LENGTH, nullptr, kShortAnswer) != "yes") {
        return GrownAnswer(query, topic, text);
    }
    // The answer may grow between two asks: then it is asked for again.
    for (int asks = 0; !answer && asks < kMostAsks; ++asks) {
        const int length = query(topic, 0, text, nullptr, 0);
        // The limit bounds the allocation below and keeps length + 1 within the int that Asked
        // casts it to.
        if (length < 0 || static_cast<std::size_t>(length) >= kLongestAnswer) {
            return std::nullopt;
        }
        // The extra byte holds the terminating zero: a length of 5000 gets 5001 bytes.
        answer = Asked(query, topic, text, static_cast<std::size_t>(length) + 1);
    }
    return answer;
}

namespace {

struct Meaning {
    int value;
    const char *words;
};

// The values the library itself gives a meaning to.
constexpr Meaning kStatusMeanings[] = {{kStatusStopped, "stopped"}, {kStatusPaused, "paused"}};
constexpr Meaning kRunKeyMeanings[] = {{1, "enabled"}, {3, "enabled, held paused"}};
constexpr Meaning kErrorMeanings[] = {
    {ERR_BAD_PARAMETERS, "an argument was refused"},
    {ERR_SERVICE_LOOP,
     "services depend on each other in a loop (run 'teskservice check' to "
     "see it)"},
};

// The table wins over the platform: status 2 gives "stopped" without a query, and a value found in
// neither gives an empty optional.
template <std::size_t N>
std::optional<std::string> Named(const Meaning (&known)[N], int topic, int value) {
    for (const Meaning &meaning : known) {
        if (meaning.value == value) {
            return meaning.words;
        }
    }
    return Describe(topic, value);
}

std::string Unknown(int value) { return "unknown (" + std::to_string(value) + ")"; }

}  // namespace

// The width is a minimum: 0xD06 is padded to "0x0D06", while a longer code keeps all its digits.
std::string HexCode(int code) {
    std::ostringstream text;
    text << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << code;
    return text.str();
}

std::optional<std::string> StatusWord(int status) {
    return Named(kStatusMeanings, TESK_DESCRIBE_STATUS, status);
}

std::string StatusMeaning(int status) { return StatusWord(status).value_or(Unknown(status)); }

std::string RunKeyMeaning(int runKey) {
    return Named(kRunKeyMeanings, TESK_DESCRIBE_RUNKEY, runKey).value_or(Unknown(runKey));
}

std::string ErrorWords(int code) {
    // The platform's own words first: it knows why it refused.
    if (std::optional<std::string> words = Describe(TESK_DESCRIBE_ERROR, code)) {
        return *words;
    }
    return Named(kErrorMeanings, TESK_DESCRIBE_ERROR, code)
        .value_or("the platform reported error " + HexCode(code));
}

std::optional<std::string> RootFolder() { return Describe(TESK_DESCRIBE_ROOT, 0); }

std::optional<std::string> HookState(const std::string &program) {
    return Describe(TESK_DESCRIBE_PROGRAM, 0, program.c_str());
}

HookParts SplitHook(const std::string &hook) {
    const std::optional<std::string> answer = Describe(TESK_DESCRIBE_HOOK, 0, hook.c_str());
    // No answer and an answer without a newline both end as npos and take the fallback. Otherwise
    // the first newline divides: "web", newline, "/bin/run" gives service "web" and program
    // "/bin/run".
    const std::size_t end = answer ? answer->find('\n') : std::string::npos;
    if (end == std::string::npos) {
        return {{}, hook};
    }
    return {answer->substr(0, end), answer->substr(end + 1)};
}

std::optional<std::string> InitJobState(const std::string &job) {
    return Describe(TESK_DESCRIBE_INIT_JOB, 0, job.c_str());
}

std::optional<std::vector<std::string>> DescribedNames(int topic, const char *text) {
    const std::optional<std::string> answer = LongAnswer(DescribeQuery(), topic, text);
    if (!answer) {
        return std::nullopt;
    }
    // An empty answer gives an empty list, not an empty optional, so callers can tell "no names"
    // from "cannot tell".
    std::vector<std::string> names;
    std::istringstream lines(*answer);
    for (std::string line; std::getline(lines, line);) {
        names.push_back(line);
    }
    return names;
}

std::optional<std::string> ServiceStateDigest(const std::string &service) {
    return Describe(TESK_DESCRIBE_SERVICE_STATE, 0, service.c_str());
}

std::optional<std::string> ServiceStateLeft(const std::string &service) {
    return Describe(TESK_DESCRIBE_SERVICE_STATE_LEFT, 0, service.c_str());
}

std::optional<std::vector<int>> HookedActions(const std::string &service) {
    constexpr int kLastAction = 6;
    const TeskStandinDescribeFunction query = DescribeQuery();
    // One digit and a newline for each action.
    std::array<char, 2 * kLastAction + 1> answer{};
    if (query == nullptr || query(TESK_DESCRIBE_HOOK_ACTIONS, 0, service.c_str(), answer.data(),
                                  static_cast<int>(answer.size())) < 0) {
        return std::nullopt;
    }
    std::vector<int> actions;
    for (const char *line = answer.data(); *line != '\0'; line += 2) {
        const int action = *line - '0';
        // One malformed entry rejects the whole answer. The newline must be checked before the
        // step of two, which would otherwise jump over the terminator after a lone digit.
        if (action < 1 || action > kLastAction || line[1] != '\n') {
            return std::nullopt;
        }
        actions.push_back(action);
    }
    return actions;
}

std::optional<std::string> KeyValueState(const std::string &file, const std::string &key) {
    // The query takes a single text, so file and key travel in it with a newline between them.
    return Describe(TESK_DESCRIBE_KEY_VALUE, 0, (file + "\n" + key).c_str());
}

bool ExecReturnsExitStatus() {
    static const bool exitStatus = Describe(TESK_DESCRIBE_EXEC_RESULT, 0) == "exit status";
    return exitStatus;
}

bool ParallelReadsAllowed() { return Describe(TESK_DESCRIBE_PARALLEL_READS, 0) == "yes"; }

}  // namespace teskcli
