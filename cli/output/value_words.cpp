/*
 * Formats lists and optional platform values for printing, with the words supplied by the caller's
 * meaning function.
 */
#include "output/value_words.h"

namespace teskcli {

std::string Joined(const std::vector<std::string> &items) {
    std::string text;
    for (const std::string &item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text.empty() ? "-" : text;
}

Json Meaning(const std::optional<int> &value, std::string (*meaning)(int)) {
    return value ? Json::Object().Set("value", *value).Set("meaning", meaning(*value)) : Json();
}

std::string MeaningText(const std::optional<int> &value, std::string (*meaning)(int)) {
    if (!value) {
        return "cannot be read";
    }
    const std::string words = meaning(*value);
    // For 2 and "running" the result is "running (2)"; for 99 and "unknown (99)" the words already
    // end in the code and stay unchanged.
    const std::string code = "(" + std::to_string(*value) + ")";
    // A value the platform does not name is already "unknown (N)".
    return words.ends_with(" " + code) ? words : words + " " + code;
}

}  // namespace teskcli
