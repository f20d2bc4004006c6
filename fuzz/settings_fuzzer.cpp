// Settings and INI documents: parsing never fails badly, a document is written
// out the same once it has been normalised, and settings read back unchanged.
#include <variant>

#include "fuzz_support.h"
#include "parsers.h"

namespace {

using namespace tesk::standin;

bool SameSettings(const Settings &a, const Settings &b) {
    return a.ormix == b.ormix && a.groups == b.groups;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Parsed<IniDocument> document = ParseIni(text);
    Parsed<Settings> settings = ParseSettings(text);
    // Text that fails as INI must fail as settings too. The reverse is allowed: a well-formed
    // document may still be rejected as settings, so that result is tested separately below.
    FUZZ_CHECK(std::holds_alternative<IniDocument>(document) ||
               std::holds_alternative<ParseError>(settings));
    if (const ParseError *error = std::get_if<ParseError>(&document)) {
        FUZZ_CHECK(error->line >= 1 && !error->message.empty());
        return 0;
    }
    // The second formatting is compared with the first, not with the input, since the first pass
    // may already change the layout of the text.
    const std::string once = FormatIni(std::get<IniDocument>(document));
    Parsed<IniDocument> again = ParseIni(once);
    FUZZ_CHECK(std::holds_alternative<IniDocument>(again));
    FUZZ_CHECK(FormatIni(std::get<IniDocument>(again)) == once);

    if (const Settings *parsed = std::get_if<Settings>(&settings)) {
        // Reads from the formatted text rather than the input, so the settings have to survive the
        // normalisation as well.
        Parsed<Settings> reread = ParseSettings(once);
        FUZZ_CHECK(std::holds_alternative<Settings>(reread));
        FUZZ_CHECK(SameSettings(std::get<Settings>(reread), *parsed));
    }
    return 0;
}
