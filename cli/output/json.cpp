#include "output/json.h"

#include <algorithm>

#include "run/arguments.h"

namespace teskcli {

Json::Json(const std::vector<std::string> &strings)
    : value_(Array(strings.begin(), strings.end())) {}

Json &Json::Set(const std::string &key, Json value) {
    if (IsNull()) {
        value_ = Members{};
    }
    auto &members = std::get<Members>(value_);
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&](const auto &member) { return member.first == key; });
    if (found != members.end()) {
        found->second = std::move(value);
    } else {
        members.emplace_back(key, std::move(value));
    }
    return *this;
}

Json &Json::Push(Json value) {
    if (IsNull()) {
        value_ = Array{};
    }
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

std::string Json::Dump() const {
    std::string out;
    DumpTo(out);
    return out;
}

void Json::DumpTo(std::string &out) const {
    struct Printer {
        std::string &out;
        void operator()(std::monostate /*null*/) const { out += "null"; }
        void operator()(bool value) const { out += value ? "true" : "false"; }
        void operator()(std::int64_t value) const { out += std::to_string(value); }
        void operator()(const std::string &value) const { out += JsonString(value); }
        void operator()(const Array &array) const {
            out += '[';
            for (std::size_t i = 0; i < array.size(); ++i) {
                out += i == 0 ? "" : ", ";
                array[i].DumpTo(out);
            }
            out += ']';
        }
        void operator()(const Members &members) const {
            out += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                out += i == 0 ? "" : ", ";
                out += JsonString(members[i].first);
                out += ": ";
                members[i].second.DumpTo(out);
            }
            out += '}';
        }
    };
    std::visit(Printer{out}, value_);
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        const auto byte = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            // A byte that is no part of UTF-8 (names are bytes to the
            // platform) becomes the lone surrogate U+DC00 + byte, as
            // Python's surrogateescape does, so that the name comes back
            // exactly and the output stays valid UTF-8.
            json += "\\udc" + HexByte(byte);
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            json += "\\u00" + HexByte(byte);
        } else {
            json.append(text.substr(at, length));
        }
        at += length;
    }
    return json + "\"";
}

}  // namespace teskcli
