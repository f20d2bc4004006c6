#include "output/json.h"

#include "run/arguments.h"

namespace teskcli {

namespace {

void DumpTo(const Json::Value &value, std::string &out);

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The first byte from `at` on that is ours to escape, not the library's: a
// control character or a byte that is no part of UTF-8; the size if none.
std::size_t NextOwnEscape(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0 || IsControl(static_cast<unsigned char>(text[at]))) {
            return at;
        }
        at += length;
    }
    return at;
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
        out += JsonString(key);
        out += ": ";
        DumpTo(member, out);
        separator = ", ";
    }
    out += '}';
}

// The library prints every other value and every number; strings are ours
// to print, as they may hold bytes the library refuses.
void DumpTo(const Json::Value &value, std::string &out) {
    if (value.is_object()) {
        DumpObject(value, out);
    } else if (value.is_array()) {
        DumpArray(value, out);
    } else if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        out += NextOwnEscape(text, 0) == text.size() ? value.dump() : JsonString(text);
    } else {
        out += value.dump();
    }
}

// Valid UTF-8 free of control characters, escaped by the library.
void AppendEscaped(std::string_view text, std::string &json) {
    if (text.empty()) {
        return;
    }
    const std::string literal = Json::Value(std::string(text)).dump();
    json.append(literal, 1, literal.size() - 2);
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

std::string Json::Dump() const {
    std::string out;
    DumpTo(value_, out);
    return out;
}

// Control characters keep the one form \u00XX (the library would write \n
// and lower-case hex), and a byte that is no part of UTF-8 (names are bytes
// to the platform) becomes the lone surrogate U+DC00 + byte, as Python's
// surrogateescape does, so that the name comes back exactly and the output
// stays valid UTF-8. The library escapes the text between those.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    std::size_t plain = 0;
    for (std::size_t at = NextOwnEscape(text, 0); at < text.size();
         at = NextOwnEscape(text, plain)) {
        AppendEscaped(text.substr(plain, at - plain), json);
        const bool utf8 = Utf8SequenceLength(text, at) != 0;
        json += (utf8 ? "\\u00" : "\\udc") + HexByte(static_cast<unsigned char>(text[at]));
        plain = at + 1;
    }
    AppendEscaped(text.substr(plain), json);
    return json + "\"";
}

}  // namespace teskcli
