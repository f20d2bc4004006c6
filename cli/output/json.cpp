#include "output/json.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "run/arguments.h"

namespace teskcli {

namespace {

void DumpTo(const Json::Value &value, std::string &out);

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The first byte from `at` on that is printed escaped: a quote, a
// backslash, a control character or a byte that is no part of UTF-8; the
// size if none.
std::size_t NextEscape(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte == '\\' || IsControl(byte)) {
            return at;
        }
        const std::size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(text, at);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return at;
}

// Control characters keep the one form \u00XX (never \n, and upper-case
// hex), and a byte that is no part of UTF-8 (names are bytes to the
// platform) becomes the lone surrogate U+DC00 + byte, as Python's
// surrogateescape does, so that the name comes back exactly and the output
// stays valid UTF-8.
void AppendEscape(std::string_view text, std::size_t at, std::string &out) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"' || byte == '\\') {
        out += '\\';
        out += static_cast<char>(byte);
        return;
    }
    out += Utf8SequenceLength(text, at) != 0 ? "\\u00" : "\\udc";
    out += HexByte(byte);
}

// Appended in place, run by run: a large tree is mostly plain names.
void AppendString(std::string_view text, std::string &out) {
    out += '"';
    std::size_t plain = 0;
    for (std::size_t at = NextEscape(text, 0); at < text.size(); at = NextEscape(text, plain)) {
        out.append(text, plain, at - plain);
        AppendEscape(text, at, out);
        plain = at + 1;
    }
    out.append(text, plain);
    out += '"';
}

template <typename Number>
void AppendNumber(Number number, std::string &out) {
    std::array<char, std::numeric_limits<Number>::digits10 + 3> digits{};
    const std::to_chars_result printed =
        std::to_chars(digits.data(), digits.data() + digits.size(), number);
    out.append(digits.data(), printed.ptr);
}

void DumpArray(const Json::Value &array, std::string &out) {
    out += '[';
    const char *separator = "";
    for (const Json::Value &element : array) {
        out += separator;
        DumpTo(element, out);
        separator = ", ";
    }
    out += ']';
}

void DumpObject(const Json::Value &object, std::string &out) {
    out += '{';
    const char *separator = "";
    for (const auto &[key, member] : object.get_ref<const Json::Value::object_t &>()) {
        out += separator;
        AppendString(key, out);
        out += ": ";
        DumpTo(member, out);
        separator = ", ";
    }
    out += '}';
}

// Every value the tool sets is printed here, without a string of its own;
// the library prints only what the tool never sets (floating point).
void DumpTo(const Json::Value &value, std::string &out) {
    using Type = Json::Value::value_t;
    switch (value.type()) {
    case Type::object:
        DumpObject(value, out);
        break;
    case Type::array:
        DumpArray(value, out);
        break;
    case Type::string:
        AppendString(value.get_ref<const Json::Value::string_t &>(), out);
        break;
    case Type::boolean:
        out += *value.get_ptr<const Json::Value::boolean_t *>() ? "true" : "false";
        break;
    case Type::number_integer:
        AppendNumber(*value.get_ptr<const Json::Value::number_integer_t *>(), out);
        break;
    case Type::number_unsigned:
        AppendNumber(*value.get_ptr<const Json::Value::number_unsigned_t *>(), out);
        break;
    case Type::null:
        out += "null";
        break;
    case Type::binary: {
        const Json::Value::binary_t &printed = value.get_binary();
        out.append(printed.begin(), printed.end());
        break;
    }
    default:
        out += value.dump();
        break;
    }
}

}  // namespace

Json::Json(Array value) : value_(Value::array()) {
    for (Json &element : value) {
        value_.push_back(std::move(element.value_));
    }
}

Json &Json::Set(const std::string &key, Json value) {
    value_[key] = std::move(value.value_);
    return *this;
}

Json &Json::Push(Json value) {
    value_.push_back(std::move(value.value_));
    return *this;
}

namespace {

// The bytes of the printed arrays in the tree, which are most of what a
// tree that holds one prints.
std::size_t PrintedBytes(const Json::Value &value) {
    if (value.is_binary()) {
        return value.get_binary().size();
    }
    std::size_t bytes = 0;
    for (const Json::Value &element : value) {
        bytes += element.is_structured() || element.is_binary() ? PrintedBytes(element) : 0;
    }
    return bytes;
}

}  // namespace

std::string Json::Dump() const {
    // Room for the printed arrays and the little around them, allocated at
    // once: doubling up to a registry's rows would hold them twice over.
    constexpr std::size_t kRoomAround = 4096;
    std::string out;
    out.reserve(PrintedBytes(value_) + kRoomAround);
    DumpTo(value_, out);
    return out;
}

PrintedArray &PrintedArray::Push(const Json &element) {
    std::string printed = text_.empty() ? "[" : ", ";
    DumpTo(element.value_, printed);
    text_.insert(text_.end(), printed.begin(), printed.end());
    return *this;
}

Json PrintedArray::Take() {
    if (text_.empty()) {
        text_.push_back('[');
    }
    text_.push_back(']');
    Json array;
    array.value_ = Json::Value::binary(std::exchange(text_, {}));
    return array;
}

std::string JsonString(std::string_view text) {
    std::string json;
    AppendString(text, json);
    return json;
}

}  // namespace teskcli
