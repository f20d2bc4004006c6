// Service files: parsing never fails badly; the record read straight from the
// text is the parsed document's, or the same fault; a file that parses reads
// back the same after it is written out, and an edit of one list or value
// reads back as exactly that change, with every other line of the file kept.
#include <array>
#include <cstring>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "parsers.h"
#include "teskcore.h"

namespace {

using tesk::fuzz::EditLines;
using tesk::fuzz::SplitInput;
using namespace tesk::standin;

constexpr std::array<int, 5> kCategories{TLIB_SERVICECFG_VOLUME, TLIB_SERVICECFG_SHARE,
                                         TLIB_SERVICECFG_UPSTART_JOB, TLIB_SERVICECFG_PAUSE_REASON,
                                         TLIB_SERVICECFG_DEPEND};

bool SameRecord(const ServiceRecord &a, const ServiceRecord &b) {
    return a.supported == b.supported && a.status == b.status && a.runKey == b.runKey &&
           a.overridden == b.overridden && a.attributes == b.attributes && a.hooks == b.hooks &&
           a.volumes == b.volumes && a.shares == b.shares && a.upstartJobs == b.upstartJobs &&
           a.pauseReasons == b.pauseReasons && a.depends == b.depends;
}

std::vector<std::string> &ListOf(ServiceRecord &record, int category) {
    switch (category) {
    case TLIB_SERVICECFG_VOLUME:
        return record.volumes;
    case TLIB_SERVICECFG_SHARE:
        return record.shares;
    case TLIB_SERVICECFG_UPSTART_JOB:
        return record.upstartJobs;
    case TLIB_SERVICECFG_PAUSE_REASON:
        return record.pauseReasons;
    default:
        return record.depends;
    }
}

bool SameCompact(const CompactRecord &a, const CompactRecord &b) {
    bool same = a.supported() == b.supported() && a.overridden() == b.overridden() &&
                a.status() == b.status() && a.runKey() == b.runKey() &&
                a.Attributes() == b.Attributes() && a.Hooks() == b.Hooks();
    for (const int category : kCategories) {
        same = same && a.List(category) == b.List(category);
    }
    return same;
}

// The record read straight from the text against the parsed document.
void CheckDirectRecord(std::string_view text, const Parsed<ServiceFile> &parsed) {
    const Parsed<CompactRecord> direct = ParseCompactRecord(text);
    if (const ParseError *fault = std::get_if<ParseError>(&parsed)) {
        const ParseError *directFault = std::get_if<ParseError>(&direct);
        FUZZ_CHECK(directFault != nullptr && directFault->line == fault->line &&
                   directFault->message == fault->message);
        return;
    }
    FUZZ_CHECK(std::holds_alternative<CompactRecord>(direct));
    FUZZ_CHECK(SameCompact(std::get<CompactRecord>(direct),
                           CompactRecord(std::get<ServiceFile>(parsed).record)));
}

// Writes the document out, reads it back, and checks it against `expected`.
void CheckReadsBack(const IniDocument &document, const ServiceRecord &expected) {
    const std::string text = FormatIni(document);
    Parsed<ServiceFile> again = ParseServiceFile(text);
    FUZZ_CHECK(std::holds_alternative<ServiceFile>(again));
    const ServiceFile &file = std::get<ServiceFile>(again);
    FUZZ_CHECK(SameRecord(file.record, expected));
    FUZZ_CHECK(FormatIni(file.document) == text);
}

// The first byte of the edit picks a list (replaced by the edit's storable
// lines) or the status or run key (set to the number of the edit's text).
void CheckEdit(ServiceFile file, std::string_view edit) {
    const auto choice = static_cast<unsigned char>(edit.front());
    const std::vector<std::string> lines = EditLines(edit.substr(1));
    ServiceRecord expected = file.record;
    if (choice % 7 < kCategories.size()) {
        const int category = kCategories[choice % 7];
        std::vector<std::string> entries;
        for (const std::string &line : lines) {
            if (IsStorableListEntry(line)) {
                entries.push_back(line);
            }
        }
        SetServiceList(file.document, ListSectionName(category), entries);
        ListOf(expected, category) = entries;
    } else {
        int number = 0;
        std::memcpy(&number, edit.data() + 1, std::min(edit.size() - 1, sizeof number));
        const bool status = choice % 7 == 5;
        SetServiceValue(file.document, status ? "status" : "runkey", std::to_string(number));
        (status ? expected.status : expected.runKey) = number;
    }
    CheckReadsBack(file.document, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const tesk::fuzz::Input input = SplitInput(data, size);
    Parsed<ServiceFile> parsed = ParseServiceFile(input.text);
    CheckDirectRecord(input.text, parsed);
    if (const ParseError *error = std::get_if<ParseError>(&parsed)) {
        FUZZ_CHECK(error->line >= 1 && !error->message.empty());
        return 0;
    }
    const ServiceFile &file = std::get<ServiceFile>(parsed);
    CheckReadsBack(file.document, file.record);
    if (!input.edit.empty()) {
        CheckEdit(file, input.edit);
    }
    return 0;
}
