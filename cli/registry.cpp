/*
 * Keeps the registered service names and suggests the closest ones for a name that is not among
 * them. Load fills the list, Nearest ranks it by edit distance, and UnknownServiceMessage words
 * the ranking as a question. Nearest draws its candidates from the loaded names, so Load has to
 * succeed first.
 */
#include "registry.h"

#include <algorithm>
#include <numeric>

#include "arguments.h"
#include "platform_list.h"

namespace teskcli {

namespace {

// Levenshtein distance; names are at most 255 bytes, one row suffices.
std::size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is the diagonal of the next column, so it is kept before the
            // overwrite.
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

bool Registry::Load() {
    ServiceList list;
    if (!EnumerateRegistry(list)) {
        return false;
    }
    // Reached only when the read succeeded, so a failed Load keeps the earlier names.
    names_ = list.Names();
    known_ = {names_.begin(), names_.end()};
    return true;
}

std::vector<std::string> Registry::Nearest(const std::string &name, std::size_t count) const {
    // Close enough to be a slip: a third of the name's letters, at least two.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string &candidate : names_) {
        // A typed beginning counts as one slip however much is missing: 'web' finds 'webserver',
        // though its edit distance of 6 is over the limit of 2.
        const bool longerByPrefix = candidate.rfind(name, 0) == 0;
        const std::size_t distance = longerByPrefix ? 1 : EditDistance(name, candidate);
        if (distance <= limit) {
            near.emplace_back(distance, candidate);
        }
    }
    // Pairs sort by distance, then by name, so ties have a fixed order before count cuts the list.
    std::sort(near.begin(), near.end());
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < near.size() && i < count; ++i) {
        nearest.push_back(near[i].second);
    }
    return nearest;
}

std::string UnknownServiceMessage(const std::string &name, const Registry &registry) {
    std::string message = "the registry has no service '" + Preview(name) + "'";
    const std::vector<std::string> nearest = registry.Nearest(name);
    for (std::size_t i = 0; i < nearest.size(); ++i) {
        message += i == 0 ? "; did you mean " : (i + 1 == nearest.size() ? " or " : ", ");
        message += "'" + nearest[i] + "'";
    }
    return message +
           (nearest.empty() ? "; run 'teskservice list' to see the registered services." : "?");
}

}  // namespace teskcli
