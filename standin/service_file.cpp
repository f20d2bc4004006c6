/*
 * Turns the text of a service file into a ServiceRecord, and edits such a file line by line.
 * Parsing takes three steps: ParseIni splits the text, a pass over the sections refuses unknown
 * names, and a pass over the entries feeds a ServiceBuilder, whose record is taken once no entry
 * has failed. The kListSections table ties a list category to its section name and record member,
 * so that parsing, lookup and the category listing agree. The two setters change the IniDocument
 * alone; a record parsed from it earlier keeps its old values.
 */
#include "service_file.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <utility>

#include "teskcore.h"

namespace tesk::standin {

using lines::Fault;
using lines::IsEntry;
using lines::KeyAndValue;
using lines::SplitKeyValue;

namespace {

constexpr std::size_t kMaxNameLength = 255;

// The bytes no name may hold: '/' and the control bytes, looked up rather
// than tested in turn, since every call that takes a name checks it.
constexpr std::array<bool, 256> kRefusedInName = [] {
    std::array<bool, 256> refused{};
    for (std::size_t byte = 0; byte < refused.size(); ++byte) {
        refused[byte] = byte == '/' || lines::IsControl(static_cast<char>(byte));
    }
    return refused;
}();

// `list` is a pointer to member, so one constant row serves whichever record it is applied to, for
// reading in List and for appending in ServiceBuilder::Add.
struct ListSection {
    int category;
    const char *name;
    std::vector<std::string> ServiceRecord::*list;
};

// Row order is the order ListCategories reports. The lookups return the first match, so categories
// and names must each be distinct. A new list needs a row here, a ServiceRecord vector and a
// larger array size.
constexpr std::array<ListSection, 5> kListSections{{
    {TLIB_SERVICECFG_VOLUME, "volume", &ServiceRecord::volumes},
    {TLIB_SERVICECFG_SHARE, "share", &ServiceRecord::shares},
    {TLIB_SERVICECFG_UPSTART_JOB, "upstart_job", &ServiceRecord::upstartJobs},
    {TLIB_SERVICECFG_PAUSE_REASON, "pause_reason", &ServiceRecord::pauseReasons},
    {TLIB_SERVICECFG_DEPEND, "depend", &ServiceRecord::depends},
}};

// Built from the table at compile time, so it cannot drift from it; being static, it outlives
// every span ListCategories hands out.
constexpr std::array<int, kListSections.size()> kListCategories = [] {
    std::array<int, kListSections.size()> categories{};
    for (std::size_t i = 0; i < kListSections.size(); ++i) {
        categories[i] = kListSections[i].category;
    }
    return categories;
}();

const ListSection *FindListSection(std::string_view name) {
    for (const ListSection &section : kListSections) {
        if (name == section.name) {
            return &section;
        }
    }
    return nullptr;
}

std::optional<ParseError> ApplyServiceValue(ServiceRecord &record, std::string_view key,
                                            std::string_view value, std::size_t line) {
    if (key == "supported" || key == "override") {
        const std::optional<bool> flag = lines::ParseYesNo(value);
        if (!flag) {
            return Fault(line, std::string(key) + " must be yes or no");
        }
        (key == "supported" ? record.supported : record.overridden) = *flag;
        return std::nullopt;
    }
    if (key == "status" || key == "runkey") {
        const std::optional<int> number = lines::ParseInt(value);
        if (!number) {
            return Fault(line, std::string(key) + " must be an integer");
        }
        (key == "status" ? record.status : record.runKey) = *number;
        return std::nullopt;
    }
    // Refused rather than skipped: a misspelt key would otherwise leave its field silently at the
    // default.
    return Fault(line, "unknown key in [service]: " + std::string(key));
}

class ServiceBuilder {
public:
    std::optional<ParseError> Add(std::string_view section, std::string_view entry,
                                  std::size_t line) {
        // A list entry is taken whole, before any split at '=': "a = b" under [share] is one
        // entry. Repeated entries are kept, since they never reach seen_.
        if (const ListSection *list = FindListSection(section)) {
            (record_.*(list->list)).emplace_back(entry);
            return std::nullopt;
        }
        const std::optional<KeyAndValue> pair = SplitKeyValue(entry);
        if (!pair) {
            return Fault(line, "expected key = value");
        }
        // Keyed by section as well as key, so "status" may stand in both [service] and
        // [attributes]. Without this check, the emplace into attributes would quietly keep the
        // first value and drop the second.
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
        // Whatever matched no branch above is read as a hook, so Add relies on ParseServiceFile
        // having checked the section names first. A new kind of section needs its own branch
        // before this line, and a place in IsServiceSection.
        return AddHook(pair->key, pair->value, line);
    }

    // Moves the record out, so call it once, after the last Add.
    ServiceRecord Take() { return std::move(record_); }

private:
    std::optional<ParseError> AddHook(std::string_view action, std::string_view program,
                                      std::size_t line) {
        // ActionFromWord answers 0 for a word it does not know, so 0 cannot serve as an action's
        // code.
        const int code = ActionFromWord(action);
        if (code == 0) {
            return Fault(line, "unknown hook action: " + std::string(action));
        }
        if (program.empty()) {
            return Fault(line, "hook without a program");
        }
        record_.hooks.emplace(code, program);
        return std::nullopt;
    }

    ServiceRecord record_;
    std::set<std::pair<std::string, std::string>> seen_;
};

bool IsServiceSection(std::string_view name) {
    return name == "service" || name == "attributes" || name == "hooks" ||
           FindListSection(name) != nullptr;
}

}  // namespace

bool IsSafeName(std::string_view name) {
    // The empty test must come before front(), which needs a character. The cast to unsigned char
    // keeps bytes from 128 up from becoming negative indexes where char is signed.
    return !name.empty() && name.size() <= kMaxNameLength && name.front() != '.' &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return kRefusedInName[static_cast<unsigned char>(c)]; });
}

// The pointer leads into this record, so it is good only while the record lives.
const std::vector<std::string> *ServiceRecord::List(int category) const {
    for (const ListSection &section : kListSections) {
        if (section.category == category) {
            return &(this->*(section.list));
        }
    }
    return nullptr;
}

std::span<const int> ListCategories() { return kListCategories; }

// TLIBServicecfgInfoGet and TLIBServicecfgInfoFind take the nullptr as a bad category and fail
// before loading the service.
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
    // Sections are checked on their own because one without entries never reaches the builder; an
    // empty unknown section would pass unnoticed. The fault carries the header's line.
    std::optional<ParseError> error = ForEachSection(
        file.document,
        [](const IniSection &section, std::size_t header) -> std::optional<ParseError> {
            if (!section.name.empty() && !IsServiceSection(section.name)) {
                return Fault(header, "unknown section [" + section.name + "]");
            }
            return std::nullopt;
        });
    if (error) {
        return std::move(*error);
    }
    ServiceBuilder builder;
    // The builder copies what it keeps out of these views, so later edits to the document leave
    // the record intact.
    error = ForEachEntry(
        file.document, [&builder](std::string_view section, std::string_view entry,
                                  std::size_t line) { return builder.Add(section, entry, line); });
    if (error) {
        return std::move(*error);
    }
    file.record = builder.Take();
    return file;
}

const char *ListEntryFault(std::string_view entry) {
    // Tested first, since the front() calls below need at least one character.
    if (entry.empty()) {
        return "an empty entry would not read back";
    }
    if (std::any_of(entry.begin(), entry.end(), lines::IsControl)) {
        return "an entry cannot hold a control character, which would break its line";
    }
    // A shorter result means Trim cut something: " usr" has 4 bytes but 3 once trimmed.
    if (lines::Trim(entry).size() != entry.size()) {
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

void SetServiceValue(IniDocument &document, std::string_view key, std::string_view value) {
    IniSection &section = SectionFor(document, "service");
    std::string line = std::string(key) + " = " + std::string(value);
    for (std::string &existing : section.lines) {
        const std::optional<KeyAndValue> pair =
            IsEntry(existing) ? SplitKeyValue(existing) : std::nullopt;
        // Replaced in place, so the order of lines stays. Parsing refuses a repeated key, so in a
        // parsed document the first match is the only one. A commented-out setting is not an entry
        // and is left alone.
        if (pair && pair->key == key) {
            existing = std::move(line);
            return;
        }
    }
    const std::size_t point = InsertionPoint(section.lines);
    section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(point),
                         std::move(line));
}

void SetServiceList(IniDocument &document, std::string_view section,
                    const std::vector<std::string> &entries) {
    IniSection &body = SectionFor(document, section);
    // The new entries go where the first old one stood, which keeps a leading comment above them.
    const auto firstEntry = std::find_if(body.lines.begin(), body.lines.end(),
                                         [](const std::string &line) { return IsEntry(line); });
    std::size_t point = firstEntry == body.lines.end()
                            ? InsertionPoint(body.lines)
                            : static_cast<std::size_t>(firstEntry - body.lines.begin());
    std::vector<std::string> lines;
    lines.reserve(body.lines.size() + entries.size());
    // Runs one step past the last line so that a point at the very end still gets its entries.
    // With lines "# a", "x", "# b", "y" and entries "p", "q", the point is 1 and the result is "#
    // a", "p", "q", "# b". An empty list just removes the old entries.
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

}  // namespace tesk::standin
