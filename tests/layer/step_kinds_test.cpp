// The stable kinds of steps that scripts match on: the schema of the JSON
// output and the manual list exactly the kinds of the changing calls' rows,
// so that a row added or renamed is documented with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "steps/step_rules.h"

namespace {

std::string ReadAll(const char *path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text between the first `open` at or after `from` and the next `close`.
std::string Between(const std::string &text, const std::string &from, const std::string &open,
                    char close) {
    const std::size_t start = text.find(open, text.find(from));
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t begin = start + open.size();
    return text.substr(begin, text.find(close, begin) - begin);
}

// The words of a list such as `"a", "b"` or `a, b\n c`: letters and hyphens.
std::set<std::string> Words(const std::string &list) {
    std::set<std::string> words;
    std::string word;
    for (const char c : list + ",") {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '-') {
            word += c;
        } else if (c == ',' && !word.empty()) {
            words.insert(std::exchange(word, ""));
        }
    }
    return words;
}

std::set<std::string> RowKinds() {
    std::set<std::string> kinds;
    for (const teskcli::StepCallRule &rule : teskcli::kStepCallRules) {
        kinds.insert(rule.kind);
    }
    return kinds;
}

TEST(StepKindsTest, TheSchemaAndTheManualListTheKindsOfTheRows) {
    const std::string schema = ReadAll(TESK_OUTPUT_SCHEMA);
    EXPECT_EQ(Words(Between(schema, R"("$defs")", R"("kind": {"enum": [)", ']')), RowKinds());
    // The manual writes a hyphen as "\-".
    std::string manual = ReadAll(TESK_MAN_PAGE);
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;) {
        manual.erase(at, 1);
    }
    EXPECT_EQ(Words(Between(manual, ".SH PLANS AND OUTCOMES", R"(a stable "kind" ()", ')')),
              RowKinds());
}

}  // namespace
