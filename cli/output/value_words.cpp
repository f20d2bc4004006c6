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
    return value ? meaning(*value) + " (" + std::to_string(*value) + ")" : "cannot be read";
}

}  // namespace teskcli
