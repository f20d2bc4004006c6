// The tool's JSON values as printed: the one-line form, key order, numbers at
// their limits and strings with bytes the JSON library would refuse.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "output/json.h"

namespace {

using teskcli::Json;
using teskcli::JsonString;

// Builds Json values with constructors, Set and Push, and compares the text that Dump returns with
// the whole text expected. The tests go from trees of objects and arrays, through members read
// back with AsObject and moved elsewhere, to PrintedArray, which has to print the same as a tree
// of the same elements. Tables of numbers and strings follow, where JsonString and Dump must agree
// on the escapes. The tests share no state.
TEST(JsonDumpTest, PrintsNestedValuesOnOneLineInTheOrderTheyWereSet) {
    // A default Json is null, so an empty array has to be built from Json::Array{} to print as []
    // and not as null.
    Json services = Json(Json::Array{});
    services.Push(Json::Object().Set("name", "netshare").Set("users", Json::Object()));
    services.Push(Json(std::vector<std::string>{"a", "b"}));
    Json result = Json::Object()
                      .Set("zeta", true)
                      .Set("alpha", Json())
                      .Set("services", services)
                      .Set("empty", Json(Json::Array{}));
    result.Set("zeta", false);  // set again: keeps its place
    EXPECT_EQ(result.Dump(),
              R"({"zeta": false, "alpha": null, "services": [{"name": "netshare", "users": {}}, )"
              R"(["a", "b"]], "empty": []})");
}

// The first call decides the type: Set makes a null an object, Push makes it an array.
TEST(JsonDumpTest, NullTurnsIntoWhatIsSetOrPushedFirst) {
    Json object;
    Json array;
    EXPECT_TRUE(object.IsNull());
    EXPECT_EQ(object.Dump(), "null");
    EXPECT_EQ(object.Set("a", 1).Dump(), R"({"a": 1})");
    EXPECT_EQ(array.Push(1).Push("x").Dump(), R"([1, "x"])");
    // Set changed the object itself and not a copy, so it is no longer null after the chained call
    // above.
    EXPECT_FALSE(object.IsNull());
}

TEST(JsonDumpTest, MembersReadBackKeepTheirOrderAndValues) {
    Json fields = Json::Object().Set("b", 2).Set("a", Json(Json::Array{"x", nullptr}));
    EXPECT_EQ(Json(3).AsObject(), nullptr);
    // AsObject gives a null pointer for anything but an object, as for the 3 above; the test stops
    // here rather than let the loops dereference one.
    ASSERT_NE(fields.AsObject(), nullptr);
    Json copied = Json::Object().Set("code", 0);
    // The cast reads the members through a const Json. This loop has to come before the moving
    // one, which may leave the values in fields emptied.
    for (const auto &[key, value] : *static_cast<const Json &>(fields).AsObject()) {
        copied.Set(key, value);
    }
    Json moved = Json::Object().Set("code", 0);
    for (auto &[key, value] : *fields.AsObject()) {
        moved.Set(key, std::move(value));
    }
    EXPECT_EQ(copied.Dump(), R"({"code": 0, "b": 2, "a": ["x", null]})");
    EXPECT_EQ(moved.Dump(), copied.Dump());
}

// An array printed as it is pushed reads as the same array built as a tree,
// wherever it stands and wherever its member is moved to.
TEST(PrintedArrayTest, PrintsAsTheArrayOfTheSameElements) {
    // No element, one string that needs escapes, and a mix of object, number and empty array, so
    // that separators and nesting are compared too.
    const std::vector<std::vector<Json>> cases = {
        {},
        {Json("we\"ird\x01\xff")},
        {Json::Object()
             .Set("name", "a")
             .Set("status", Json())
             .Set("reasons", Json(std::vector<std::string>{"A", "B"})),
         Json(7), Json(Json::Array{})},
    };
    for (const std::vector<Json> &elements : cases) {
        teskcli::PrintedArray printed;
        Json tree = Json(Json::Array{});
        for (const Json &element : elements) {
            printed.Push(element);
            tree.Push(element);
        }
        // A member set after the rows shows that the object goes on correctly behind a printed
        // array.
        Json holder = Json::Object().Set("rows", printed.Take()).Set("after", 1);
        const std::string expected = Json::Object().Set("rows", tree).Set("after", 1).Dump();
        EXPECT_EQ(holder.Dump(), expected);
        Json moved = Json::Object();
        for (auto &[key, value] : *holder.AsObject()) {
            moved.Set(key, std::move(value));
        }
        EXPECT_EQ(moved.Dump(), expected);
        EXPECT_EQ(printed.Take().Dump(), "[]");  // taken whole: the builder starts again
    }
}

struct NumberCase {
    Json value;
    const char *printed;
};

// The largest size_t lies above the largest int64, so it must print unsigned: 18446744073709551615
// where size_t has eight bytes, never -1.
TEST(JsonDumpTest, PrintsNumbersAndLiteralsExactlyAtTheirLimits) {
    const std::vector<NumberCase> cases = {
        {Json(0), "0"},
        {Json(-1), "-1"},
        {Json(std::numeric_limits<int>::min()), "-2147483648"},
        {Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::size_t>::max()),
         sizeof(std::size_t) == 8 ? "18446744073709551615" : "4294967295"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(nullptr), "null"},
    };
    for (const NumberCase &number : cases) {
        EXPECT_EQ(number.value.Dump(), number.printed);
    }
}

struct StringCase {
    const char *what;
    std::string text;
    std::string literal;
};

TEST(JsonStringTest, EscapesEveryByteTheOneDocumentedWay) {
    const std::vector<StringCase> cases = {
        {"plain", "netshare", R"("netshare")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\", R"("a\"b\\")"},
        {"controls in upper-case hex, newline and tab too", "\n\t\x01\x1f",
         R"("\u000A\u0009\u0001\u001F")"},
        {"delete", "x\x7fy", R"("x\u007Fy")"},
        {"two- to four-byte UTF-8 as it is", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"byte 0xFF", "caf\xff", R"("caf\udcFF")"},
        {"lone continuation byte", "\x80", R"("\udc80")"},
        {"overlong slash", "\xC0\xAF", R"("\udcC0\udcAF")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\udcED\udcA0\udc80")"},
        {"sequence cut at the end", "a\xE2\x82", R"("a\udcE2\udc82")"},
        {"bad bytes beside escapes", "\"\xff\n\\", R"("\"\udcFF\u000A\\")"},
    };
    for (const StringCase &string : cases) {
        EXPECT_EQ(JsonString(string.text), string.literal) << string.what;
        // A Json made from the text must print just what JsonString returns for it.
        EXPECT_EQ(Json(string.text).Dump(), string.literal) << string.what;
    }
}

// A key with a bad byte or a newline would break the line as surely as a value would.
TEST(JsonStringTest, KeysAreEscapedLikeValues) {
    EXPECT_EQ(Json::Object().Set("caf\xff\n", "v").Dump(), R"({"caf\udcFF\u000A": "v"})");
}

}  // namespace
