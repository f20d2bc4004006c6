/*
 * Parses the table of mount paths and looks up the volume that holds a path. The lookup compares
 * plain text, which works because the parser stores mount paths normalised and callers pass a
 * normalised path.
 */
#include "volume_table.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "name_value_table.h"

namespace tesk::standin {

int FindVolume(const std::vector<Volume> &volumes, std::string_view normalizedPath) {
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string &mount = volumes[i].mountPath;
        // The character after the prefix must be a '/', so "/volume1" does not hold "/volume10/x".
        // "/" needs its own case: in "/a" the character after it is 'a'.
        const bool holds =
            mount == "/" ||
            (normalizedPath.substr(0, mount.size()) == mount &&
             (normalizedPath.size() == mount.size() || normalizedPath[mount.size()] == '/'));
        if (holds && (best < 0 || mount.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = mount.size();
        }
    }
    return best;
}

Parsed<std::vector<Volume>> ParseVolumes(std::string_view text) {
    return ParseTable<Volume>(
        text,
        [](std::string_view mount, std::string_view uuid,
           const std::vector<Volume> &rows) -> std::variant<Volume, std::string> {
            std::optional<std::string> path = NormalizeAbsolutePath(mount);
            if (!path) {
                return std::string("mount path must be absolute");
            }
            if (uuid.find_first_of(lines::kBlanks) != std::string_view::npos) {
                return std::string("UUID holds a blank");
            }
            // Compares normalised paths, so two spellings of one mount path count as duplicates.
            const bool duplicate = std::any_of(rows.begin(), rows.end(), [&path](const Volume &v) {
                return v.mountPath == *path;
            });
            if (duplicate) {
                return "mount path given twice: " + *path;
            }
            return Volume{std::move(*path), std::string(uuid)};
        });
}

}  // namespace tesk::standin
