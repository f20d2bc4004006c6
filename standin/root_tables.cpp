/*
 * Three table loaders are thin wrappers that hand a file name and its parser to one template,
 * which folds the outcome of the read and the result of the parse into a single optional.
 */
#include "root_tables.h"

#include <variant>

#include "standin_internal.h"

namespace tesk::standin {

namespace {

template <typename Table>
std::optional<Table> LoadTable(std::string_view fileName,
                               Parsed<Table> (*parse)(std::string_view)) {
    const FileText file = ReadRootFile(fileName, kTableFileLimit);
    if (file.outcome == ReadOutcome::kMissing) {
        // An engaged optional holding an empty table, which callers can tell from the nullopt of a
        // failure.
        return Table{};
    }
    if (file.outcome == ReadOutcome::kFailed) {
        return std::nullopt;
    }
    Parsed<Table> parsed = parse(file.text);
    if (auto *table = std::get_if<Table>(&parsed)) {
        // The table lives inside the local variant, so without the move the return would copy it
        // whole.
        return std::move(*table);
    }
    const ParseError &fault = std::get<ParseError>(parsed);
    ReportMalformed(RootPath(fileName), fault.line, fault.message);
    return std::nullopt;
}

}  // namespace

std::optional<Settings> LoadSettings() {
    return LoadTable<Settings>("settings.conf", &ParseSettings);
}

std::optional<std::vector<Share>> LoadShares() {
    return LoadTable<std::vector<Share>>("shares.conf", &ParseShares);
}

std::optional<std::vector<Volume>> LoadVolumes() {
    return LoadTable<std::vector<Volume>>("volumes.conf", &ParseVolumes);
}

}  // namespace tesk::standin
