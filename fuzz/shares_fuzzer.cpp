// The shares table: parsing never fails badly; every share has a name given
// once, without blanks at its ends, and a normalised absolute path.
#include <set>
#include <variant>

#include "fuzz_support.h"
#include "parsers.h"
#include "path_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace tesk::standin;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Parsed<std::vector<Share>> parsed = ParseShares(text);
    if (const ParseError *error = std::get_if<ParseError>(&parsed)) {
        FUZZ_CHECK(error->line >= 1 && !error->message.empty());
        return 0;
    }
    std::set<std::string> names;
    for (const Share &share : std::get<std::vector<Share>>(parsed)) {
        FUZZ_CHECK(!share.name.empty());
        FUZZ_CHECK(share.name.find_first_of(" \t\r") != 0);
        FUZZ_CHECK(share.name.find_last_not_of(" \t\r") == share.name.size() - 1);
        FUZZ_CHECK(names.insert(share.name).second);
        tesk::fuzz::CheckNormalized(share.path);
    }
    return 0;
}
