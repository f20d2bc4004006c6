// A JSON value as the tool prints it: objects keep their keys in the order
// they were set, so that every command's output reads the same way each time.
// The tree is the JSON library's own; only the printing is ours, for the
// one-line form the tool has always printed and for names that are bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace teskcli {

class Json {
public:
    using Value = nlohmann::ordered_json;
    using Array = std::vector<Json>;
    using Members = std::vector<std::pair<std::string, Json>>;

    // Null. Written out, so not noexcept: the library's null constructor
    // reaches code that may allocate, which the exception analysis would
    // flag in every class that holds a Json.
    Json(std::nullptr_t /*null*/ = nullptr) {}
    Json(bool value) : value_(value) {}
    Json(int value) : value_(static_cast<std::int64_t>(value)) {}
    Json(std::int64_t value) : value_(value) {}
    Json(std::size_t value) : value_(value) {}
    Json(const char *value) : value_(std::string(value)) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}
    Json(Array value);
    Json(const std::vector<std::string> &strings) : value_(strings) {}
    // A value of the library's tree, such as a member read through AsObject.
    Json(Value value) : value_(std::move(value)) {}

    static Json Object() { return {Value::object()}; }

    // Sets a member of an object (a null value becomes an object first);
    // a key set again keeps its place.
    Json &Set(const std::string &key, Json value);
    // Appends to an array (a null value becomes an array first).
    Json &Push(Json value);

    bool IsNull() const { return value_.is_null(); }
    // The members in their order, or null when the value is no object.
    const Value::object_t *AsObject() const { return value_.get_ptr<const Value::object_t *>(); }
    Value::object_t *AsObject() { return value_.get_ptr<Value::object_t *>(); }

    // One line, ", " between elements and ": " after keys.
    std::string Dump() const;

private:
    friend class PrintedArray;

    Value value_;
};

// An array whose elements are printed as they are pushed, as Dump prints
// them, and held as that text alone: a whole registry's rows without a tree
// of them, which takes ten times the room. The text is kept in the tree's
// binary type, which the tool sets for nothing else.
class PrintedArray {
public:
    PrintedArray &Push(const Json &element);
    // The array as a value of a tree, printed as it stands; the builder is
    // left empty.
    Json Take();

private:
    std::vector<std::uint8_t> text_;
};

// A JSON string literal of the text: quotes, backslashes and control
// characters escaped, everything else as it is; a byte that is no part of
// UTF-8 becomes the lone surrogate \udcXX.
std::string JsonString(std::string_view text);

}  // namespace teskcli
