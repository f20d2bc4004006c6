// The volumes table: parsing never fails badly; mount paths come out
// normalised and unique; a path resolves to the volume whose mount path is its
// longest prefix on a component boundary, as a component-wise search finds it.
#include <algorithm>
#include <set>
#include <variant>

#include "fuzz_support.h"
#include "parsers.h"
#include "path_checks.h"

namespace {

using namespace tesk::standin;
using tesk::fuzz::Components;

// The reference answer: compares whole components, longest mount wins.
int LongestMountHolding(const std::vector<Volume> &volumes, const std::string &path) {
    const std::vector<std::string_view> target = Components(path);
    int best = -1;
    std::size_t bestDepth = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::vector<std::string_view> mount = Components(volumes[i].mountPath);
        const bool holds =
            mount.size() <= target.size() && std::equal(mount.begin(), mount.end(), target.begin());
        if (holds && (best < 0 || mount.size() > bestDepth)) {
            best = static_cast<int>(i);
            bestDepth = mount.size();
        }
    }
    return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const tesk::fuzz::Input input = tesk::fuzz::SplitInput(data, size);
    Parsed<std::vector<Volume>> parsed = ParseVolumes(input.text);
    if (const ParseError *error = std::get_if<ParseError>(&parsed)) {
        FUZZ_CHECK(error->line >= 1 && !error->message.empty());
        return 0;
    }
    const std::vector<Volume> &volumes = std::get<std::vector<Volume>>(parsed);
    std::set<std::string> mounts;
    for (const Volume &volume : volumes) {
        tesk::fuzz::CheckNormalized(volume.mountPath);
        FUZZ_CHECK(!volume.uuid.empty());
        FUZZ_CHECK(mounts.insert(volume.mountPath).second);
    }

    const std::optional<std::string> probe = NormalizeAbsolutePath(input.edit);
    FUZZ_CHECK(probe.has_value() == (!input.edit.empty() && input.edit.front() == '/'));
    if (probe) {
        tesk::fuzz::CheckNormalized(*probe);
        FUZZ_CHECK(FindVolume(volumes, *probe) == LongestMountHolding(volumes, *probe));
    }
    return 0;
}
