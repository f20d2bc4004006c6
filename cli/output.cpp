/*
 * Prints a command's answers to standard output in one of two forms, chosen by json_ when the
 * Output is built. Each method writes its whole answer in one call and keeps no state between
 * calls. Service names pass through JsonString in the JSON form, while plain lines carry them as
 * they are.
 */
#include "output.h"

#include <iostream>

#include "arguments.h"

namespace teskcli {

namespace {

const char *YesNo(bool set) { return set ? "yes" : "no"; }
const char *JsonBool(bool set) { return set ? "true" : "false"; }

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass for a control
        // character below 0x20; unsigned, it is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            json += "\\u00" + HexByte(byte);
        } else {
            json += c;
        }
    }
    return json + "\"";
}

void Output::Flag(const std::string &service, const FlagAnswer &answer) const {
    if (json_) {
        // The key is written without escaping, so it must hold no quote, backslash or control
        // character.
        std::cout << R"({"service": )" << JsonString(service) << R"(, "flag": ")" << answer.key
                  << R"(", "set": )" << JsonBool(answer.set) << "}\n";
    } else {
        std::cout << YesNo(answer.set) << '\n';
    }
}

void Output::Flags(const std::string &service, const std::vector<FlagAnswer> &answers) const {
    if (!json_) {
        for (const FlagAnswer &answer : answers) {
            std::cout << answer.key << ' ' << YesNo(answer.set) << '\n';
        }
        return;
    }
    std::cout << "{\"service\": " << JsonString(service) << ", \"flags\": {";
    // Empty before the first member and a comma after it, so no flags at all still gives a
    // well-formed {}.
    const char *separator = "";
    for (const FlagAnswer &answer : answers) {
        std::cout << separator << '"' << answer.key << "\": " << JsonBool(answer.set);
        separator = ", ";
    }
    std::cout << "}}\n";
}

void Output::Services(int result, bool succeeded, const std::vector<std::string> &names) const {
    if (!json_) {
        // A failed call prints no names here, whereas the JSON form ignores `succeeded` and leaves
        // it to the result number to tell.
        if (succeeded) {
            for (const std::string &name : names) {
                std::cout << name << '\n';
            }
        }
        return;
    }
    std::cout << "{\"result\": " << result << ", \"services\": [";
    const char *separator = "";
    for (const std::string &name : names) {
        std::cout << separator << JsonString(name);
        separator = ", ";
    }
    std::cout << "]}\n";
}

void Output::Result(int result) const {
    if (json_) {
        std::cout << "{\"result\": " << result << "}\n";
    }
}

}  // namespace teskcli
