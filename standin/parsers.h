// Parsers and editors of every file the stand-in reads or writes. They work on
// text buffers only (no I/O), so that tests and fuzz targets can call them
// directly. The syntax of each file is described in standin/README.md.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tesk::standin {

struct ParseError {
    int line = 0;  // 1-based line of the fault
    std::string message;
};

// Either the parsed structure or the first fault found in the text.
template <typename T>
using Parsed = std::variant<T, ParseError>;

// ---- Names -------------------------------------------------------------------

// A service or init job name that stays inside its folder: 1 to 255 bytes, no
// '/', no control character, not beginning with '.' (which also rules out "."
// and "..", and keeps the registry's own dot files apart from services).
bool IsSafeName(std::string_view name);

// ---- Action codes of hooks ---------------------------------------------------

inline constexpr int kActionStart = 1;
inline constexpr int kActionRestart = 2;
inline constexpr int kActionReload = 3;
inline constexpr int kActionStop = 4;
inline constexpr int kActionPause = 5;
inline constexpr int kActionResume = 6;

// The word of an action code ("restart"), or nullptr for an unknown code.
const char *ActionWord(int action);
// The action code of a word, or 0 for an unknown word.
int ActionFromWord(std::string_view word);

// ---- Status codes and run keys -----------------------------------------------

inline constexpr int kStatusUnknown = 0;
inline constexpr int kStatusRunning = 1;
inline constexpr int kStatusStopped = 2;
inline constexpr int kStatusPaused = 8;

inline constexpr int kRunKeyDisabled = 0;
inline constexpr int kRunKeyEnabled = 1;
inline constexpr int kRunKeyHeldPaused = 3;

// ---- INI-like documents (service files, settings) ----------------------------

struct IniSection {
    std::string name;                // "" for the lines before the first header
    std::vector<std::string> lines;  // raw body lines, without their newline
};

// Keeps every line, comments included, so that an edit loses nothing a person
// wrote.
struct IniDocument {
    std::vector<IniSection> sections;  // the first one is the unnamed preamble
};

Parsed<IniDocument> ParseIni(std::string_view text);
std::string FormatIni(const IniDocument &document);

// ---- Service files -----------------------------------------------------------

struct ServiceRecord {
    bool supported = true;
    int status = kStatusUnknown;
    int runKey = kRunKeyEnabled;
    bool overridden = false;
    std::map<std::string, std::string, std::less<>> attributes;
    std::map<int, std::string> hooks;  // action code -> program
    std::vector<std::string> volumes;
    std::vector<std::string> shares;
    std::vector<std::string> upstartJobs;
    std::vector<std::string> pauseReasons;
    std::vector<std::string> depends;

    // The list of a configuration category, or nullptr for an unknown one.
    const std::vector<std::string> *List(int category) const;
};

struct ServiceFile {
    IniDocument document;
    ServiceRecord record;
};

Parsed<ServiceFile> ParseServiceFile(std::string_view text);

// The section that holds a configuration category's list ("share"), or
// nullptr for an unknown category.
const char *ListSectionName(int category);

// A list entry that reads back as itself: not empty, no control character, no
// blank at either end, not beginning with '#' or '['.
bool IsStorableListEntry(std::string_view entry);
// Why the entry would not read back as itself, in words; nullptr when it would.
const char *ListEntryFault(std::string_view entry);

// Sets `key = value` in the [service] section, keeping every other line.
void SetServiceValue(IniDocument &document, std::string_view key, std::string_view value);
// Replaces the entries of a list section, keeping its comments.
void SetServiceList(IniDocument &document, std::string_view section,
                    const std::vector<std::string> &entries);

// ---- Settings ----------------------------------------------------------------

struct Settings {
    // group -> key -> values in file order (a key given on several lines).
    std::map<std::string, std::map<std::string, std::vector<std::string>, std::less<>>, std::less<>>
        groups;
    bool ormix = false;
};

Parsed<Settings> ParseSettings(std::string_view text);

// ---- Volumes and shares ------------------------------------------------------

struct Volume {
    std::string mountPath;  // normalised, absolute
    std::string uuid;
};

struct Share {
    std::string name;
    std::string path;  // normalised, absolute
};

Parsed<std::vector<Volume>> ParseVolumes(std::string_view text);
Parsed<std::vector<Share>> ParseShares(std::string_view text);

// The absolute path with repeated '/', "." and ".." folded away (lexically,
// without touching the file system); nullopt for a relative or empty path.
std::optional<std::string> NormalizeAbsolutePath(std::string_view path);

// Index of the volume whose mount path is the longest prefix of the normalised
// path on a path-component boundary, or -1 when no volume holds it.
int FindVolume(const std::vector<Volume> &volumes, std::string_view normalizedPath);

// ---- Key/value files ---------------------------------------------------------

// One `key=value` per line; other lines are kept as they are.
struct KeyValueFile {
    std::vector<std::string> lines;
};

Parsed<KeyValueFile> ParseKeyValue(std::string_view text);
std::string FormatKeyValue(const KeyValueFile &file);

bool IsValidKey(std::string_view key);
bool IsValidValue(std::string_view value);
// Why a key or value would not read back as itself, in words; nullptr when it would.
const char *KeyFault(std::string_view key);
const char *ValueFault(std::string_view value);

std::optional<std::string> KeyValueGet(const KeyValueFile &file, std::string_view key);
// Sets the key's first line to the value and drops later lines of the same key;
// appends a line when the key is absent. True when the file changed.
bool KeyValueSet(KeyValueFile &file, std::string_view key, std::string_view value);
// Drops every line of the key. True when the file changed.
bool KeyValueRemove(KeyValueFile &file, std::string_view key);

}  // namespace tesk::standin
