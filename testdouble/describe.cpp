// The stand-in's optional describe query, for the topics of known names:
// the shares, volumes and setting groups that the test scripted, so that a
// program which checks names against them sees what the stand-in would show.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "double_state.h"
#include "tesk_describe.h"

using teskdouble::detail::CCall;
using teskdouble::detail::Invocation;
using teskdouble::detail::State;
using teskdouble::detail::Text;

namespace {

// One name a line, in the order they were scripted; a name scripted twice
// (a share on two volumes, a group of several keys) is one line.
template <typename Rows, typename Name>
std::string NameLines(const Rows &rows, Name name) {
    std::vector<std::string> names;
    for (const auto &row : rows) {
        if (std::find(names.begin(), names.end(), name(row)) == names.end()) {
            names.push_back(name(row));
        }
    }
    std::string lines;
    for (const std::string &entry : names) {
        lines += entry + "\n";
    }
    return lines;
}

// nullopt for a topic the double does not answer.
std::optional<std::string> KnownNames(const State &state, int topic) {
    switch (topic) {
    case TESK_DESCRIBE_SHARES:
        return NameLines(state.shares, [](const auto &share) { return share.name; });
    case TESK_DESCRIBE_VOLUMES:
        return NameLines(state.volumes,
                         [](const teskdouble::VolumeState &volume) { return volume.mountPath; });
    case TESK_DESCRIBE_SETTING_GROUPS:
        return NameLines(state.globalSettings,
                         [](const auto &setting) { return setting.first.first; });
    default:
        return std::nullopt;
    }
}

// As the stand-in answers: the text and its length, or -1 with the buffer
// emptied when there is no answer or it does not fit.
int Answer(const std::optional<std::string> &text, char *buf, int size) {
    if (buf == nullptr || size <= 0) {
        return -1;
    }
    if (!text || text->size() >= static_cast<std::size_t>(size)) {
        buf[0] = '\0';
        return -1;
    }
    std::memcpy(buf, text->c_str(), text->size() + 1);
    return static_cast<int>(text->size());
}

}  // namespace

extern "C" int TeskStandinDescribe(int topic, int value, const char *text, char *buf, int size) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(topic))
            .Arg(Text(value))
            .Arg(Text(text))
            .Arg(teskdouble::detail::BufferText(buf, size))
            .Arg(Text(size));
        call.TextOutput(buf, size);
        // An answer never touches the caller's error state, not even one
        // that a rule scripts.
        const teskdouble::detail::ErrorState kept = state.error;
        call.Begin();
        const int result = call.Run([&] { return Answer(KnownNames(state, topic), buf, size); });
        state.error = kept;
        return result;
    });
}
