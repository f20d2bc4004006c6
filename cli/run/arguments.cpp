/*
 * Checks and converts argument text without touching the platform. CheckListItem builds on
 * CheckName, and CheckMountPath on CheckPath; names and paths both go through CheckText, which
 * steps over the text with Utf8SequenceLength. ParseTypeMask and ParseKeyword look words up in
 * tables and report failure through error, which they leave alone on success. Messages quote the
 * argument through Preview, so raw bytes from the command line do not reach the output.
 */
#include "run/arguments.h"

#include <algorithm>

namespace teskcli {

const ServiceType kServiceTypes[7] = {
    {"IP_SENS", SERVICE_TYPE_IP_SENS},
    {"MTU_SENS", SERVICE_TYPE_MTU_SENS},
    {"HOSTNAME_SENS", SERVICE_TYPE_HOSTNAME_SENS},
    {"FILE_PROTOCOL", SERVICE_TYPE_FILE_PROTOCOL},
    {"APP", SERVICE_TYPE_APP},
    {"PACKAGE", SERVICE_TYPE_PACKAGE},
    {"LINK_SENS", SERVICE_TYPE_LINK_SENS},
};

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. Only ASCII letters are folded, whatever the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Checks what names and paths share: valid UTF-8 without control characters.
std::string CheckText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            return "is not UTF-8 text (byte " + std::to_string(at + 1) + ")";
        }
        // Testing the first byte is enough: in a longer sequence every byte is 0x80 or above, and
        // at always stands at the start of a sequence.
        if (IsControl(static_cast<unsigned char>(text[at]))) {
            return "holds the control character 0x" +
                   HexByte(static_cast<unsigned char>(text[at])) + " (byte " +
                   std::to_string(at + 1) + ")";
        }
        at += length;
    }
    return {};
}

std::string TooLong(std::size_t size, std::size_t limit) {
    return "is " + std::to_string(size) + " bytes long, at most " + std::to_string(limit) +
           " are allowed";
}

}  // namespace

// The caller must pass an at inside the text, since the lead byte is read unchecked. That byte
// sets the length and the range allowed for the second byte; later bytes need only lie in 0x80 to
// 0xBF. For example, C3 A9 gives 2, while C3 at the end of the text gives 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0, a second byte below A0 would be an overlong form; after ED, one above 9F would
        // be a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0, a second byte below 90 would be an overlong form; after F4, one above 8F would
        // pass U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test has to come first: it keeps a sequence cut off at the end from being read
    // past the text.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string TypeNamesText() {
    std::string text;
    for (const ServiceType &type : kServiceTypes) {
        text += text.empty() ? "" : ", ";
        text += type.name;
    }
    return text;
}

unsigned int ParseTypeMask(std::string_view text, std::string &error) {
    unsigned int mask = 0;
    std::size_t start = 0;
    while (true) {
        // Without a further separator find_first_of gives npos, which min turns into the end of
        // the text. For 'APP|' the second round starts at 4, the end, and finds an empty name, so
        // a trailing separator is refused.
        const std::size_t end = std::min(text.find_first_of(",|", start), text.size());
        const std::string_view name = text.substr(start, end - start);
        const auto *found = std::find_if(
            std::begin(kServiceTypes), std::end(kServiceTypes),
            [&](const ServiceType &type) { return EqualIgnoringCase(name, type.name); });
        if (found == std::end(kServiceTypes)) {
            error = name.empty() ? "has an empty type name"
                                 : "names the unknown type '" + Preview(name) + "'";
            error += " (known types: " + TypeNamesText() + ")";
            return 0;
        }
        // Repeated names are harmless, since setting a bit twice changes nothing.
        mask |= found->bit;
        if (end == text.size()) {
            return mask;
        }
        start = end + 1;
    }
}

// The result is optional because 0 is a real value, as for 'stop' in kDirections.
std::optional<int> ParseKeyword(std::string_view text, std::span<const Keyword> words,
                                std::string &error) {
    for (const Keyword &keyword : words) {
        if (EqualIgnoringCase(text, keyword.word)) {
            return keyword.value;
        }
    }
    error = "is '" + Preview(text) + "', not one of " + KeywordsText(words);
    return std::nullopt;
}

std::string KeywordsText(std::span<const Keyword> words) {
    std::string text;
    for (const Keyword &keyword : words) {
        text += text.empty() ? "" : "|";
        text += keyword.word;
    }
    return text;
}

std::string CheckName(const std::string &text) {
    if (text.empty()) {
        return "is empty";
    }
    // The limit counts bytes, not characters: 128 letters of two bytes each make 256 and are
    // refused.
    if (text.size() > kMaxNameBytes) {
        return TooLong(text.size(), kMaxNameBytes);
    }
    if (std::string reason = CheckText(text); !reason.empty()) {
        return reason;
    }
    if (text == "." || text == "..") {
        return "is '" + text + "', which names a folder";
    }
    // Only the space needs a test here, as CheckText has already refused tabs and line breaks. The
    // empty text was refused above, so front and back are valid.
    if (text.front() == ' ' || text.back() == ' ') {
        return "'" + Preview(text) + "' begins or ends with a blank";
    }
    if (const std::size_t at = text.find_first_of("/="); at != std::string::npos) {
        return "'" + Preview(text) + "' holds '" + text[at] + "', which a name may not hold";
    }
    return {};
}

std::string CheckListItem(const std::string &text) {
    if (std::string reason = CheckName(text); !reason.empty()) {
        return reason;
    }
    if (text.find(',') != std::string::npos) {
        return "'" + Preview(text) + "' holds ',', which separates the items of the list";
    }
    return {};
}

std::string CheckPath(const std::string &text) {
    if (text.empty()) {
        return "is empty";
    }
    if (text.size() > kMaxPathBytes) {
        return TooLong(text.size(), kMaxPathBytes);
    }
    if (std::string reason = CheckText(text); !reason.empty()) {
        return reason;
    }
    if (text.front() != '/') {
        return "'" + Preview(text) + "' is not an absolute path";
    }
    // Starts behind the leading '/'. In '/a/../b' the components are 'a' (1 to 2) and then '..' (3
    // to 5), which is refused. Empty components pass; CheckMountPath is the one that refuses them.
    for (std::size_t start = 1; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view component = std::string_view(text).substr(start, end - start);
        if (component == "." || component == "..") {
            return "'" + Preview(text) + "' holds a '" + std::string(component) + "' component";
        }
        start = end + 1;
    }
    return {};
}

std::string CheckMountPath(const std::string &text) {
    if (std::string reason = CheckPath(text); !reason.empty()) {
        return reason;
    }
    // The size test lets the root '/' itself through.
    if (text.find("//") != std::string::npos || (text.size() > 1 && text.back() == '/')) {
        return "'" + Preview(text) +
               "' has a '/' at the end or a '//'; give the mount path as the volume list "
               "holds it, e.g. /mnt/VolumeA";
    }
    return {};
}

std::string HexByte(unsigned char byte) {
    constexpr const char *kDigits = "0123456789ABCDEF";
    return {kDigits[byte >> 4U], kDigits[byte & 0x0FU]};
}

std::string Preview(std::string_view text) {
    constexpr std::size_t kPreviewBytes = 40;
    std::string shown;
    for (const char c : text.substr(0, kPreviewBytes)) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a typed '\x41' cannot be mistaken for an escaped byte.
        // The cut may split a UTF-8 sequence, which does no harm because its bytes are shown one
        // by one as escapes.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            shown += c;
        } else {
            shown += "\\x" + HexByte(byte);
        }
    }
    if (text.size() > kPreviewBytes) {
        shown += "...";
    }
    return shown;
}

}  // namespace teskcli
