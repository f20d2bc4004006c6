// A JSON value as the tool prints it: objects keep their keys in the order
// they were set, so that every command's output reads the same way each time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace teskcli {

class Json {
public:
    using Array = std::vector<Json>;
    using Members = std::vector<std::pair<std::string, Json>>;

    Json() = default;  // null
    Json(std::nullptr_t) {}
    Json(bool value) : value_(value) {}
    Json(int value) : value_(static_cast<std::int64_t>(value)) {}
    Json(std::int64_t value) : value_(value) {}
    Json(std::size_t value) : value_(static_cast<std::int64_t>(value)) {}
    Json(const char *value) : value_(std::string(value)) {}
    Json(std::string value) : value_(std::move(value)) {}
    Json(std::string_view value) : value_(std::string(value)) {}
    Json(Array value) : value_(std::move(value)) {}
    Json(const std::vector<std::string> &strings);

    static Json Object() {
        Json object;
        object.value_ = Members{};
        return object;
    }

    // Sets a member of an object (a null value becomes an object first);
    // a key set again keeps its place.
    Json &Set(const std::string &key, Json value);
    // Appends to an array (a null value becomes an array first).
    Json &Push(Json value);

    bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }
    const Members *AsObject() const { return std::get_if<Members>(&value_); }
    Members *AsObject() { return std::get_if<Members>(&value_); }

    std::string Dump() const;

private:
    void DumpTo(std::string &out) const;

    std::variant<std::monostate, bool, std::int64_t, std::string, Array, Members> value_;
};

// A JSON string literal of the text: quotes, backslashes and control
// characters escaped, everything else as it is.
std::string JsonString(std::string_view text);

}  // namespace teskcli
