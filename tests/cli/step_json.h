// The steps of a changing command's --json output, read back for the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace clitest {

// The "step" texts of one array member ("steps" or "failed") of the result,
// in order. The demo's names hold no quote, so a step's text ends at the
// next quote.
inline std::vector<std::string> StepTexts(const std::string &json, const std::string &member) {
    std::vector<std::string> texts;
    const std::string start = "\"" + member + "\": [";
    std::size_t at = json.find(start);
    if (at == std::string::npos) {
        return texts;
    }
    at += start.size();
    const std::string_view key = "{\"step\": \"";
    int depth = 1;
    while (at < json.size() && depth > 0) {
        if (json.compare(at, key.size(), key) == 0 && depth == 1) {
            const std::size_t begin = at + key.size();
            const std::size_t end = json.find('"', begin);
            texts.push_back(json.substr(begin, end - begin));
            at = end;
        }
        depth += json[at] == '[' ? 1 : json[at] == ']' ? -1 : 0;
        ++at;
    }
    return texts;
}

}  // namespace clitest
