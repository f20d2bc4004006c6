/*
 * Turns text into sections of raw lines and back, stopping at the first fault. Body lines come
 * back byte for byte, but headers are rebuilt from their trimmed names, so "[ a ]" is written as
 * "[a]". Callers edit the sections in between, finding one by name and then the place in its body
 * for new lines.
 */
#include "ini_document.h"

#include <set>

namespace tesk::standin {

using lines::ClassifyLine;
using lines::Fault;
using lines::LineKind;

Parsed<IniDocument> ParseIni(std::string_view text) {
    IniDocument document;
    document.sections.push_back(IniSection{});
    std::set<std::string, std::less<>> names;
    const std::vector<std::string_view> textLines = lines::SplitLines(text);
    for (std::size_t i = 0; i < textLines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const std::string_view line = textLines[i];
        if (lines::HasForbiddenByte(line)) {
            return Fault(lineNumber, "control character in line");
        }
        const LineKind kind = ClassifyLine(line);
        if (kind == LineKind::kHeader) {
            const std::string_view trimmed = lines::Trim(line);
            // Text shorter than three bytes has no room for a name: "[" and "[]" both get an empty
            // one and are refused below.
            const std::string_view name = trimmed.size() < 3
                                              ? std::string_view()
                                              : lines::Trim(trimmed.substr(1, trimmed.size() - 2));
            if (trimmed.back() != ']' || name.empty()) {
                return Fault(lineNumber, "malformed section header");
            }
            const std::string sectionName(name);
            // The insert fails on a name already seen; a second section of that name would be out
            // of reach of SectionFor, which returns the first match.
            if (!names.insert(sectionName).second) {
                return Fault(lineNumber, "section given twice: " + sectionName);
            }
            document.sections.push_back(IniSection{sectionName, {}});
            continue;
        }
        // A size of 1 means that only the preamble exists, which may hold blanks and comments but
        // no entries.
        if (kind == LineKind::kEntry && document.sections.size() == 1) {
            return Fault(lineNumber, "entry before the first section");
        }
        document.sections.back().lines.emplace_back(line);
    }
    return document;
}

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

IniSection &SectionFor(IniDocument &document, std::string_view name) {
    for (IniSection &section : document.sections) {
        if (section.name == name) {
            return section;
        }
    }
    // Adding a section may move the others, so references from earlier calls must not be used
    // afterwards.
    return document.sections.emplace_back(IniSection{std::string(name), {}});
}

std::size_t InsertionPoint(const std::vector<std::string> &body) {
    std::size_t point = body.size();
    // Comments count as content: {"a=1", "# b", ""} gives 2, and a body of blanks only gives 0.
    while (point > 0 && ClassifyLine(body[point - 1]) == LineKind::kBlank) {
        --point;
    }
    return point;
}

}  // namespace tesk::standin
