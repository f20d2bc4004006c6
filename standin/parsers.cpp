/*
 * Turns the text of service files, settings, volume and share tables and key/value files into
 * structures, and writes edited ones back as text. INI text goes through ParseIni, which keeps
 * lines as written, and ForEachEntry then hands the entries to ServiceBuilder or to the settings
 * lambda; the two tables share ParseTable and differ in how a row is made. A parse ends at the
 * first fault it meets and returns it with its line number instead of a partial result. The
 * editors work in place on the parsed lines and keep those they do not replace, so comments
 * survive a read, change and write.
 */
#include "parsers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

namespace tesk::standin {

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::size_t kMaxNameLength = 255;

// The cast matters where char is signed: a byte from 0x80 up would be negative, compare below 0x20
// and make UTF-8 text count as control characters.
bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// The result is a view into `text` and must not outlive it. Text made of blanks alone gives an
// empty view.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Splits on '\n'; a last line without a newline counts, an empty tail does not.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // After a final newline this equals the size and the loop ends: "a\n" gives one line,
        // while "a\n\n" gives two, the second empty.
        start = end + 1;
    }
    return lines;
}

enum class LineKind { kBlank, kComment, kHeader, kEntry };

// The first non-blank character decides, so an indented '#' still starts a comment, while a '#'
// further on belongs to the entry. A header is not checked for its closing bracket here; ParseIni
// does that.
LineKind ClassifyLine(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty()) {
        return LineKind::kBlank;
    }
    if (trimmed.front() == '#') {
        return LineKind::kComment;
    }
    if (trimmed.front() == '[') {
        return LineKind::kHeader;
    }
    return LineKind::kEntry;
}

bool IsEntry(std::string_view line) { return ClassifyLine(line) == LineKind::kEntry; }

// Tabs and the carriage return of a CRLF file are blanks; every other control
// byte (NUL included) makes the line unreadable.
bool HasForbiddenByte(std::string_view line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return IsControl(c) && c != '\t' && c != '\r'; });
}

struct KeyAndValue {
    std::string_view key;
    std::string_view value;
};

// `key = value`, split at the first '=' and trimmed; nullopt without '=' or key.
std::optional<KeyAndValue> SplitKeyValue(std::string_view line) {
    // Later '=' stay in the value: "a = b = c" gives key "a" and value "b = c". An empty value
    // passes here, and callers that need one check for it themselves.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    KeyAndValue pair{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
    if (pair.key.empty()) {
        return std::nullopt;
    }
    return pair;
}

ParseError Fault(std::size_t line, std::string message) {
    return ParseError{static_cast<int>(line), std::move(message)};
}

std::optional<bool> ParseYesNo(std::string_view value) {
    if (value == "yes") {
        return true;
    }
    if (value == "no") {
        return false;
    }
    return std::nullopt;
}

std::optional<int> ParseInt(std::string_view value) {
    int number = 0;
    const char *end = value.data() + value.size();
    const auto [ptr, ec] = std::from_chars(value.data(), end, number);
    // The whole value has to be the number: "12x" stops short of `end`, and a number too large for
    // int sets `ec`. from_chars skips no blanks and takes no leading '+', but "-3" is read.
    if (value.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return number;
}

// Walks the entry lines of every section with the 1-based line number of each.
template <typename Visit>
std::optional<ParseError> ForEachEntry(const IniDocument &document, Visit &&visit) {
    std::size_t lineNumber = 0;
    for (const IniSection &section : document.sections) {
        if (!section.name.empty()) {
            ++lineNumber;  // the header
        }
        for (const std::string &line : section.lines) {
            ++lineNumber;
            if (!IsEntry(line)) {
                continue;
            }
            if (std::optional<ParseError> error = visit(section.name, Trim(line), lineNumber)) {
                return error;
            }
        }
    }
    return std::nullopt;
}

// ---- service file sections ----

struct ListSection {
    int category;
    const char *name;
    // A pointer to member, so that one table row can reach the matching list in whichever record
    // is at hand.
    std::vector<std::string> ServiceRecord::*list;
};

// Sections named here hold plain entries instead of key = value pairs. Parsing finds a row by
// name, while ServiceRecord::List and ListSectionName find it by category. Categories are compared
// for equality and not as a mask, so 0x3 matches no row.
constexpr std::array<ListSection, 5> kListSections{{
    {0x1, "volume", &ServiceRecord::volumes},
    {0x2, "share", &ServiceRecord::shares},
    {0x4, "upstart_job", &ServiceRecord::upstartJobs},
    {0x80, "pause_reason", &ServiceRecord::pauseReasons},
    {0x100, "depend", &ServiceRecord::depends},
}};

const ListSection *FindListSection(std::string_view name) {
    for (const ListSection &section : kListSections) {
        if (name == section.name) {
            return &section;
        }
    }
    return nullptr;
}

// The index is the action code, so the order of the words is part of the meaning: "stop" is 4.
// Slot 0 holds no word, which leaves 0 free to mean an unknown action.
constexpr std::array<const char *, 7> kActionWords{nullptr, "start", "restart", "reload",
                                                   "stop",  "pause", "resume"};

// Sets one field of the record from a [service] pair. The value is converted before the
// assignment, so a fault leaves the field as it was. A key not handled here makes the whole file
// fail to parse, so a new key must be added here before it is written to a file.
std::optional<ParseError> ApplyServiceValue(ServiceRecord &record, std::string_view key,
                                            std::string_view value, std::size_t line) {
    if (key == "supported" || key == "override") {
        const std::optional<bool> flag = ParseYesNo(value);
        if (!flag) {
            return Fault(line, std::string(key) + " must be yes or no");
        }
        (key == "supported" ? record.supported : record.overridden) = *flag;
        return std::nullopt;
    }
    if (key == "status" || key == "runkey") {
        const std::optional<int> number = ParseInt(value);
        if (!number) {
            return Fault(line, std::string(key) + " must be an integer");
        }
        (key == "status" ? record.status : record.runKey) = *number;
        return std::nullopt;
    }
    return Fault(line, "unknown key in [service]: " + std::string(key));
}

// Gathers the entries of a service file into one record. Add expects sections that
// IsServiceSection accepts, because whatever is not a list, "service" or "attributes" is taken for
// a hook. Take moves the record out and so has to be the last call.
class ServiceBuilder {
public:
    std::optional<ParseError> Add(std::string_view section, std::string_view entry,
                                  std::size_t line) {
        // Lists come first because their entries are stored whole: they may contain '=' and may
        // repeat, and neither is a fault.
        if (const ListSection *list = FindListSection(section)) {
            (record_.*(list->list)).emplace_back(entry);
            return std::nullopt;
        }
        const std::optional<KeyAndValue> pair = SplitKeyValue(entry);
        if (!pair) {
            return Fault(line, "expected key = value");
        }
        // The section is part of what is remembered, so the same key may stand in both [service]
        // and [attributes] but not twice in one of them.
        if (!seen_.emplace(std::string(section), std::string(pair->key)).second) {
            return Fault(line, "key given twice: " + std::string(pair->key));
        }
        if (section == "service") {
            return ApplyServiceValue(record_, pair->key, pair->value, line);
        }
        if (section == "attributes") {
            record_.attributes.emplace(pair->key, pair->value);
            return std::nullopt;
        }
        return AddHook(pair->key, pair->value, line);
    }

    ServiceRecord Take() { return std::move(record_); }

private:
    std::optional<ParseError> AddHook(std::string_view action, std::string_view program,
                                      std::size_t line) {
        const int code = ActionFromWord(action);
        if (code == 0) {
            return Fault(line, "unknown hook action: " + std::string(action));
        }
        // Reached for a line such as "start =", since SplitKeyValue accepts an empty value.
        if (program.empty()) {
            return Fault(line, "hook without a program");
        }
        record_.hooks.emplace(code, program);
        return std::nullopt;
    }

    ServiceRecord record_;
    std::set<std::pair<std::string, std::string>> seen_;
};

// Keep this in step with ServiceBuilder::Add: a name accepted here without a branch there would
// have its entries read as hooks.
bool IsServiceSection(std::string_view name) {
    return name == "service" || name == "attributes" || name == "hooks" ||
           FindListSection(name) != nullptr;
}

// Where new entries go when a section has none: after its last non-blank
// line, so that a blank line separating it from the next section stays last.
std::size_t InsertionPoint(const std::vector<std::string> &lines) {
    // For "a = 1" followed by two blank lines the result is 1, right after the entry. A section
    // that is empty or all blank gives 0, directly below its header.
    std::size_t point = lines.size();
    while (point > 0 && ClassifyLine(lines[point - 1]) == LineKind::kBlank) {
        --point;
    }
    return point;
}

// A missing section is appended at the end of the document, so asking for it already changes the
// document: setting an empty list still leaves a header behind. The reference points into the
// document's sections and should not be held across another call that may append.
IniSection &SectionFor(IniDocument &document, std::string_view name) {
    for (IniSection &section : document.sections) {
        if (section.name == name) {
            return section;
        }
    }
    return document.sections.emplace_back(IniSection{std::string(name), {}});
}

// ---- tables ----

template <typename Row, typename MakeRow>
Parsed<std::vector<Row>> ParseTable(std::string_view text, MakeRow &&makeRow) {
    std::vector<Row> rows;
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        if (HasForbiddenByte(lines[i])) {
            return Fault(lineNumber, "control character in line");
        }
        const LineKind kind = ClassifyLine(lines[i]);
        // Tables have no sections, so a line starting with '[' is not passed over; it goes on to
        // be read as a pair and is a fault without '='.
        if (kind == LineKind::kBlank || kind == LineKind::kComment) {
            continue;
        }
        const std::optional<KeyAndValue> pair = SplitKeyValue(lines[i]);
        if (!pair || pair->value.empty()) {
            return Fault(lineNumber, "expected name = value");
        }
        // The rows so far are passed along so that `makeRow` can refuse duplicates. The variant
        // tells a row from the words of a fault, so Row itself cannot be std::string.
        std::variant<Row, std::string> row = makeRow(pair->key, pair->value, rows);
        if (const std::string *message = std::get_if<std::string>(&row)) {
            return Fault(lineNumber, *message);
        }
        rows.push_back(std::move(std::get<Row>(row)));
    }
    return rows;
}

}  // namespace

// ---- Names -------------------------------------------------------------------

bool IsSafeName(std::string_view name) {
    // Refusing '/' keeps the name to one path component, and refusing a leading dot rules out "."
    // and ".." along with hidden files. The length is counted in bytes, not characters.
    return !name.empty() && name.size() <= kMaxNameLength && name.front() != '.' &&
           name.find('/') == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), IsControl);
}

const char *ActionWord(int action) {
    // The check comes before the cast to an unsigned index, where a negative code would turn into
    // a huge one. Code 0 and codes past the last word give null.
    if (action <= 0 || action >= static_cast<int>(kActionWords.size())) {
        return nullptr;
    }
    return kActionWords[static_cast<std::size_t>(action)];
}

int ActionFromWord(std::string_view word) {
    // Starts at 1 because slot 0 is a null pointer, which must not be compared with a string_view.
    for (std::size_t code = 1; code < kActionWords.size(); ++code) {
        if (word == kActionWords[code]) {
            return static_cast<int>(code);
        }
    }
    return 0;
}

// ---- INI ---------------------------------------------------------------------

Parsed<IniDocument> ParseIni(std::string_view text) {
    IniDocument document;
    // The unnamed section is present from the start and takes the lines above the first header. A
    // section count of 1 therefore means that no header has been seen yet; comments and blank
    // lines are allowed there, entries are not.
    document.sections.push_back(IniSection{});
    std::set<std::string, std::less<>> names;
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const std::string_view line = lines[i];
        if (HasForbiddenByte(line)) {
            return Fault(lineNumber, "control character in line");
        }
        const LineKind kind = ClassifyLine(line);
        if (kind == LineKind::kHeader) {
            const std::string_view trimmed = Trim(line);
            // A name needs at least three characters, as in "[x]". The size check also keeps
            // `size() - 2` from wrapping around for a lone "[". Blanks inside the brackets are
            // dropped, so "[ share ]" is named "share".
            const std::string_view name = trimmed.size() < 3
                                              ? std::string_view()
                                              : Trim(trimmed.substr(1, trimmed.size() - 2));
            if (trimmed.back() != ']' || name.empty()) {
                return Fault(lineNumber, "malformed section header");
            }
            const std::string sectionName(name);
            // Names have to be unique because SectionFor edits the first section that matches, and
            // a second one of that name would be left stale.
            if (!names.insert(sectionName).second) {
                return Fault(lineNumber, "section given twice: " + sectionName);
            }
            document.sections.push_back(IniSection{sectionName, {}});
            continue;
        }
        if (kind == LineKind::kEntry && document.sections.size() == 1) {
            return Fault(lineNumber, "entry before the first section");
        }
        // The line is stored untrimmed, with its indentation and any '\r', so that FormatIni gives
        // it back as it was read.
        document.sections.back().lines.emplace_back(line);
    }
    return document;
}

// Not a byte for byte copy of what was parsed: headers are written anew without surrounding
// blanks, and the last line gains a newline if it had none. The unnamed section has no header, so
// it must stay first or its lines would fall under the section before it.
std::string FormatIni(const IniDocument &document) {
    std::string text;
    for (const IniSection &section : document.sections) {
        if (!section.name.empty()) {
            text += '[';
            text += section.name;
            text += "]\n";
        }
        for (const std::string &line : section.lines) {
            text += line;
            text += '\n';
        }
    }
    return text;
}

// ---- Service files -----------------------------------------------------------

const std::vector<std::string> *ServiceRecord::List(int category) const {
    for (const ListSection &section : kListSections) {
        if (section.category == category) {
            // The pointer leads into this record, so it must not be used after the record is gone.
            return &(this->*(section.list));
        }
    }
    return nullptr;
}

// Searches the same table as ServiceRecord::List, so a category has a name exactly when it has a
// list.
const char *ListSectionName(int category) {
    for (const ListSection &section : kListSections) {
        if (section.category == category) {
            return section.name;
        }
    }
    return nullptr;
}

Parsed<ServiceFile> ParseServiceFile(std::string_view text) {
    Parsed<IniDocument> parsed = ParseIni(text);
    if (ParseError *error = std::get_if<ParseError>(&parsed)) {
        return std::move(*error);
    }
    ServiceFile file{std::move(std::get<IniDocument>(parsed)), {}};
    std::size_t lineNumber = 0;
    for (const IniSection &section : file.document.sections) {
        if (!section.name.empty() && !IsServiceSection(section.name)) {
            return Fault(lineNumber + 1, "unknown section [" + section.name + "]");
        }
        lineNumber += section.lines.size() + (section.name.empty() ? 0 : 1);
    }
    ServiceBuilder builder;
    std::optional<ParseError> error = ForEachEntry(
        file.document, [&builder](std::string_view section, std::string_view entry,
                                  std::size_t line) { return builder.Add(section, entry, line); });
    if (error) {
        return std::move(*error);
    }
    // The record is a snapshot taken at parse time. SetServiceValue and SetServiceList change a
    // document alone, so after an edit the record still holds the old values.
    file.record = builder.Take();
    return file;
}

// Tells in words why an entry could not be written as one line and read back unchanged, or returns
// null if it can. The empty case has to come first, since front() is called further down. A tab
// inside an entry counts as a control character here although the parser accepts it, so an entry
// read from a file may still be refused.
const char *ListEntryFault(std::string_view entry) {
    if (entry.empty()) {
        return "an empty entry would not read back";
    }
    if (std::any_of(entry.begin(), entry.end(), IsControl)) {
        return "an entry cannot hold a control character, which would break its line";
    }
    if (Trim(entry).size() != entry.size()) {
        return "an entry cannot begin or end with a blank, which the file does not keep";
    }
    if (entry.front() == '#') {
        return "an entry cannot begin with '#', which the file reads as a comment";
    }
    if (entry.front() == '[') {
        return "an entry cannot begin with '[', which the file reads as a section";
    }
    return nullptr;
}

bool IsStorableListEntry(std::string_view entry) { return ListEntryFault(entry) == nullptr; }

// Replaces the line in its place, spelled anew as `key = value`, or adds one before the trailing
// blank lines. Nothing is checked here: a line break in the key or value would become extra lines
// once formatted, and a key unknown to ApplyServiceValue would make the file unreadable.
void SetServiceValue(IniDocument &document, std::string_view key, std::string_view value) {
    IniSection &section = SectionFor(document, "service");
    std::string line = std::string(key) + " = " + std::string(value);
    for (std::string &existing : section.lines) {
        const std::optional<KeyAndValue> pair =
            IsEntry(existing) ? SplitKeyValue(existing) : std::nullopt;
        if (pair && pair->key == key) {
            existing = std::move(line);
            return;
        }
    }
    const std::size_t point = InsertionPoint(section.lines);
    section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(point),
                         std::move(line));
}

// Replaces the entries of a section while its comments and blank lines stay in order. Entries
// should have passed ListEntryFault: one starting with '#', for instance, would count as a comment
// and survive the next replacement.
void SetServiceList(IniDocument &document, std::string_view section,
                    const std::vector<std::string> &entries) {
    IniSection &body = SectionFor(document, section);
    const auto firstEntry = std::find_if(body.lines.begin(), body.lines.end(),
                                         [](const std::string &line) { return IsEntry(line); });
    // The new entries go where the first old one stood, so comments above the list stay above it.
    // With "# a", "x", "# b", "y" and new entries "p", "q" the point is 1 and the result is "# a",
    // "p", "q", "# b".
    std::size_t point = firstEntry == body.lines.end()
                            ? InsertionPoint(body.lines)
                            : static_cast<std::size_t>(firstEntry - body.lines.begin());
    std::vector<std::string> lines;
    lines.reserve(body.lines.size() + entries.size());
    // Runs one step past the last line, because the point equals the size when the entries belong
    // at the very end.
    for (std::size_t i = 0; i <= body.lines.size(); ++i) {
        if (i == point) {
            lines.insert(lines.end(), entries.begin(), entries.end());
        }
        if (i < body.lines.size() && !IsEntry(body.lines[i])) {
            lines.push_back(std::move(body.lines[i]));
        }
    }
    body.lines = std::move(lines);
}

// ---- Settings ----------------------------------------------------------------

Parsed<Settings> ParseSettings(std::string_view text) {
    Parsed<IniDocument> parsed = ParseIni(text);
    if (ParseError *error = std::get_if<ParseError>(&parsed)) {
        return std::move(*error);
    }
    Settings settings;
    std::optional<ParseError> error =
        ForEachEntry(std::get<IniDocument>(parsed),
                     [&settings](std::string_view group, std::string_view entry,
                                 std::size_t line) -> std::optional<ParseError> {
                         const std::optional<KeyAndValue> pair = SplitKeyValue(entry);
                         if (!pair) {
                             return Fault(line, "expected key = value");
                         }
                         // The flag is also stored among the groups below like any other key. If
                         // the key is repeated, the last line sets the flag, while the group keeps
                         // all the values.
                         if (group == "platform" && pair->key == "ormix") {
                             const std::optional<bool> flag = ParseYesNo(pair->value);
                             if (!flag) {
                                 return Fault(line, "ormix must be yes or no");
                             }
                             settings.ormix = *flag;
                         }
                         auto &keys = settings.groups[std::string(group)];
                         // Values are appended in file order, so unlike in a service file a
                         // repeated key is no fault.
                         keys[std::string(pair->key)].emplace_back(pair->value);
                         return std::nullopt;
                     });
    if (error) {
        return std::move(*error);
    }
    // Adds the sections that have a header but no entries, so that they exist as empty groups;
    // groups already filled are left alone.
    for (const IniSection &section : std::get<IniDocument>(parsed).sections) {
        if (!section.name.empty()) {
            settings.groups.try_emplace(section.name);
        }
    }
    return settings;
}

// ---- Volumes and shares ------------------------------------------------------

std::optional<std::string> NormalizeAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        // A ".." takes back the piece before it and has no effect at the root: "/a/./b//../c/"
        // becomes "/a/c", and "/../a" becomes "/a".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normalized;
    for (const std::string_view part : parts) {
        normalized += '/';
        normalized += part;
    }
    // The root is the one result that ends in '/', a form that FindVolume relies on when it
    // compares prefixes.
    return normalized.empty() ? std::string("/") : normalized;
}

// Gives the index of the volume with the longest mount path that holds the path, or -1 if none
// does. Both sides have to be normalized, as the comparison is purely textual.
int FindVolume(const std::vector<Volume> &volumes, std::string_view normalizedPath) {
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string &mount = volumes[i].mountPath;
        // A prefix counts only if it ends at a path component: "/vol1" holds "/vol1/a" but not
        // "/vol10". The root needs its own case, because in "/a" the character after the prefix
        // "/" is 'a' and not a slash.
        const bool holds =
            mount == "/" ||
            (normalizedPath.substr(0, mount.size()) == mount &&
             (normalizedPath.size() == mount.size() || normalizedPath[mount.size()] == '/'));
        // The test for a negative `best` lets the first match in; after that a longer mount wins,
        // so "/vol1/data" is preferred to "/vol1" whatever their order in the table.
        if (holds && (best < 0 || mount.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = mount.size();
        }
    }
    return best;
}

Parsed<std::vector<Volume>> ParseVolumes(std::string_view text) {
    return ParseTable<Volume>(
        text,
        [](std::string_view mount, std::string_view uuid,
           const std::vector<Volume> &rows) -> std::variant<Volume, std::string> {
            std::optional<std::string> path = NormalizeAbsolutePath(mount);
            if (!path) {
                return std::string("mount path must be absolute");
            }
            // The value arrives trimmed, so a blank found here lies inside it.
            if (uuid.find_first_of(kBlanks) != std::string_view::npos) {
                return std::string("UUID holds a blank");
            }
            // Compared after normalizing, so "/vol1" and "/vol1/" count as the same mount path.
            const bool duplicate = std::any_of(rows.begin(), rows.end(), [&path](const Volume &v) {
                return v.mountPath == *path;
            });
            if (duplicate) {
                return "mount path given twice: " + *path;
            }
            return Volume{std::move(*path), std::string(uuid)};
        });
}

Parsed<std::vector<Share>> ParseShares(std::string_view text) {
    return ParseTable<Share>(
        text,
        [](std::string_view name, std::string_view location,
           const std::vector<Share> &rows) -> std::variant<Share, std::string> {
            std::optional<std::string> path = NormalizeAbsolutePath(location);
            if (!path) {
                return std::string("share path must be absolute");
            }
            // Names must match exactly, with case, to be duplicates. Two shares may point to the
            // same path.
            const bool duplicate = std::any_of(rows.begin(), rows.end(),
                                               [name](const Share &s) { return s.name == name; });
            if (duplicate) {
                return "share given twice: " + std::string(name);
            }
            return Share{std::string(name), std::move(*path)};
        });
}

// ---- Key/value files ---------------------------------------------------------

namespace {

// The key of a `key=value` line, exactly as written; nullopt for other lines.
std::optional<std::string_view> LineKey(std::string_view line) {
    // Nothing is trimmed, unlike in SplitKeyValue: "a =1" has the key "a " and is not found as
    // "a". A comment holding '=' has a key too, which begins with its '#'.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return line.substr(0, equals);
}

}  // namespace

Parsed<KeyValueFile> ParseKeyValue(std::string_view text) {
    KeyValueFile file;
    const std::vector<std::string_view> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // NUL is the only byte refused. A '\r' stays at the end of its line and so becomes part of
        // the value that KeyValueGet returns.
        if (lines[i].find('\0') != std::string_view::npos) {
            return Fault(i + 1, "NUL byte in line");
        }
        file.lines.emplace_back(lines[i]);
    }
    return file;
}

std::string FormatKeyValue(const KeyValueFile &file) {
    std::string text;
    for (const std::string &line : file.lines) {
        text += line;
        text += '\n';
    }
    return text;
}

const char *KeyFault(std::string_view key) {
    if (key.empty()) {
        return "an empty key would not read back";
    }
    if (key.find('=') != std::string_view::npos) {
        return "a key cannot hold '=', which ends the key";
    }
    // Beyond the '=', a key is bound by the same rule as a value, since both share one line.
    return ValueFault(key);
}

const char *ValueFault(std::string_view value) {
    // The length is given because the literal contains a NUL, at which a string_view built from
    // the pointer alone would stop. A value may hold '=', as the first one in the line ends the
    // key.
    if (value.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        return "a line break or NUL would end the line early";
    }
    return nullptr;
}

bool IsValidKey(std::string_view key) { return KeyFault(key) == nullptr; }

bool IsValidValue(std::string_view value) { return ValueFault(value) == nullptr; }

std::optional<std::string> KeyValueGet(const KeyValueFile &file, std::string_view key) {
    for (const std::string &line : file.lines) {
        if (LineKey(line) == key) {
            // Skips the key and its '='. A line "a=" gives an empty string, which differs from
            // nullopt for an absent key; of repeated keys the first counts.
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

// Leaves exactly one line for the key, at the place of the first, and returns whether the lines
// changed. Setting "a" to "1" in "a=1", "b=2", "a=3" returns true although the first line already
// matches, because the last is dropped.
bool KeyValueSet(KeyValueFile &file, std::string_view key, std::string_view value) {
    const std::string wanted = std::string(key) + "=" + std::string(value);
    bool found = false;
    bool changed = false;
    std::vector<std::string> lines;
    lines.reserve(file.lines.size() + 1);
    for (std::string &line : file.lines) {
        if (LineKey(line) != key) {
            lines.push_back(std::move(line));
        } else if (!found) {
            found = true;
            changed = line != wanted;
            lines.push_back(wanted);
        } else {
            changed = true;
        }
    }
    if (!found) {
        lines.push_back(wanted);
        changed = true;
    }
    file.lines = std::move(lines);
    return changed;
}

bool KeyValueRemove(KeyValueFile &file, std::string_view key) {
    // All lines with the key go, since a duplicate left behind would become the value that
    // KeyValueGet finds.
    const auto removed =
        std::erase_if(file.lines, [key](const std::string &line) { return LineKey(line) == key; });
    return removed > 0;
}

}  // namespace tesk::standin
