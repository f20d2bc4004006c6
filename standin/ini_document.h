// INI-like documents (service files, settings): sections of raw lines, every
// line kept, comments included, so that an edit loses nothing a person wrote.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

namespace tesk::standin {

struct IniSection {
    std::string name;                // "" for the lines before the first header
    std::vector<std::string> lines;  // raw body lines, without their newline
};

struct IniDocument {
    std::vector<IniSection> sections;  // the first one is the unnamed preamble
};

Parsed<IniDocument> ParseIni(std::string_view text);
std::string FormatIni(const IniDocument &document);

// The section of that name, added at the end when there is none.
IniSection &SectionFor(IniDocument &document, std::string_view name);

// Where new entries go when a section has none: after its last non-blank
// line, so that a blank line separating it from the next section stays last.
std::size_t InsertionPoint(const std::vector<std::string> &body);

// Walks the sections with the 1-based line number of each one's header (0 for
// the preamble); the first fault that `visit(section, headerLine)` gives ends
// the walk.
template <typename Visit>
std::optional<ParseError> ForEachSection(const IniDocument &document, Visit &&visit) {
    std::size_t lineNumber = 0;
    for (const IniSection &section : document.sections) {
        if (!section.name.empty()) {
            ++lineNumber;  // the header
        }
        if (std::optional<ParseError> error = visit(section, lineNumber)) {
            return error;
        }
        lineNumber += section.lines.size();
    }
    return std::nullopt;
}

// Walks the entry lines of every section, trimmed, with the 1-based line
// number of each: `visit(sectionName, entry, line)`.
template <typename Visit>
std::optional<ParseError> ForEachEntry(const IniDocument &document, Visit &&visit) {
    return ForEachSection(
        document,
        [&visit](const IniSection &section, std::size_t header) -> std::optional<ParseError> {
            for (std::size_t i = 0; i < section.lines.size(); ++i) {
                const std::string &line = section.lines[i];
                if (!lines::IsEntry(line)) {
                    continue;
                }
                if (std::optional<ParseError> error =
                        visit(section.name, lines::Trim(line), header + i + 1)) {
                    return error;
                }
            }
            return std::nullopt;
        });
}

}  // namespace tesk::standin
