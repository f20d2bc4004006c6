// The meaning of the platform's values in words: what the library itself
// names, and what the stand-in adds through its optional describe query
// (looked up at run time, so that the tool runs on platforms without it).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace teskcli {

// "running", "paused", ... or "unknown (N)".
std::string StatusMeaning(int status);
std::string RunKeyMeaning(int runKey);
// The word for a status code when the library or the platform names it.
std::optional<std::string> StatusWord(int status);
// Status codes above this are not looked up when listing the known words.
inline constexpr int kHighestStatusNamed = 16;

// Status values that the library treats as paused, and as not running.
inline constexpr int kStatusStopped = 2;
inline constexpr int kStatusPaused = 8;
// The run key a recording pause sets while a pause reason is held.
inline constexpr int kRunKeyHeldPaused = 3;

// "0x0D06".
std::string HexCode(int code);

// A sentence fragment for a platform error code ("the platform refused an
// argument"), or one that names the raw code when nothing more is known.
std::string ErrorWords(int code);

// The root folder the platform reads, when it can tell.
std::optional<std::string> RootFolder();

// "runnable", "missing" or "not executable" for a hook program or an init
// job, when the platform can tell.
std::optional<std::string> HookState(const std::string &program);
std::optional<std::string> InitJobState(const std::string &job);

// A hook as the platform hands it out, split into the service it names and
// the program it runs. The form is the platform's: without its word the
// service is unknown ("") and the whole hook is taken as the program.
struct HookParts {
    std::string service;
    std::string program;
};
HookParts SplitHook(const std::string &hook);

// The names of a describe topic of known names (shares, volumes, setting
// groups, the keys of a key/value file named by `text`), when the platform
// can tell.
std::optional<std::vector<std::string>> DescribedNames(int topic, const char *text = nullptr);

// An answer of the describe `query` that may be long (a list of names).
// Where the platform tells an answer's length, a short buffer that does not
// hold it is followed by one that does, and an answer that cannot be given
// is asked for no more; elsewhere the buffer grows until the answer fits, up
// to a size no table of names reaches.
// The query's form, TeskStandinDescribeFunction of the stand-in's header.
using DescribeFunction = int (*)(int topic, int value, const char *text, char *buf, int size);
std::optional<std::string> LongAnswer(DescribeFunction query, int topic, const char *text);

// A digest of everything the platform holds for a service, equal between
// two reads exactly when nothing of it changed; none when the platform cannot
// tell. Made through the describe query, so that it neither counts as the
// caller's read nor touches the platform's error state.
std::optional<std::string> ServiceStateDigest(const std::string &service);
// The same for what the calling thread's last call to the platform left for
// the service, with no read; none when the platform cannot vouch that it is
// the state that call left (it wrote the service not once, ran a hook after
// its write, or another call came since).
std::optional<std::string> ServiceStateLeft(const std::string &service);

// The actions (1 start ... 6 resume) for which the service has a hook, in
// increasing order, when the platform can tell without a read of each hook.
std::optional<std::vector<int>> HookedActions(const std::string &service);

// "=VALUE" for a key of a key/value file that is set, "" for one that is not;
// none when the platform cannot tell.
std::optional<std::string> KeyValueState(const std::string &file, const std::string &key);

// Whether the platform says that TLIBCExec returns the program's exit status.
bool ExecReturnsExitStatus();

// Whether the platform says its read calls may run on several threads at
// once. The contract does not promise it, so without a word it is no.
bool ParallelReadsAllowed();

}  // namespace teskcli
