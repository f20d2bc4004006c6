/*
 * Ranks known names by how few edits separate them from a typed one and words the best as a
 * question. NearestNames scores each candidate with EditDistance, or as a prefix match, then
 * filters, sorts and caps the list; DidYouMean formats such a list in the order given.
 */
#include "names/nearest_names.h"

#include <algorithm>
#include <numeric>

namespace teskcli {

namespace {

// Levenshtein distance; names are at most 255 bytes, one row suffices.
std::size_t EditDistance(const std::string &a, const std::string &b) {
    std::vector<std::size_t> row(b.size() + 1);
    // The row for an empty `a`: reaching the first j bytes of `b` takes j insertions.
    std::iota(row.begin(), row.end(), 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, since the next column needs it as its diagonal. For
            // "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string &name,
                                      const std::vector<std::string> &known, std::size_t count) {
    // Close enough to be a slip: a third of the name's letters, at least two.
    const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string &candidate : known) {
        // A typed beginning counts as one edit however much is left out: "Ph" finds "Photography",
        // nine insertions away and otherwise past the limit of 2.
        const bool longerByPrefix = candidate.rfind(name, 0) == 0;
        const std::size_t distance = longerByPrefix ? 1 : EditDistance(name, candidate);
        if (distance <= limit && candidate != name) {
            near.emplace_back(distance, candidate);
        }
    }
    std::sort(near.begin(), near.end());
    // Sorting has put equal pairs side by side, as unique needs; dropping them before the cap
    // keeps a repeated name from using up a place.
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < near.size() && i < count; ++i) {
        nearest.push_back(near[i].second);
    }
    return nearest;
}

std::string DidYouMean(const std::vector<std::string> &names) {
    std::string question;
    for (std::size_t i = 0; i < names.size(); ++i) {
        question += i == 0 ? "; did you mean " : (i + 1 == names.size() ? " or " : ", ");
        question += "'" + names[i] + "'";
    }
    return names.empty() ? question : question + "?";
}

}  // namespace teskcli
