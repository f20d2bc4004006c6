/*
 * Builds the exit status section of the help from the shared table.
 */
#include "run/exit_statuses.h"

#include <sstream>

namespace teskcli {

namespace {

constexpr std::size_t kLineWidth = 79;
constexpr const char *kIndent = "       ";

// The words broken at blanks so that no line is wider than the terminal's
// usual 80 columns.
std::string Wrapped(const std::string &words, std::size_t firstColumn) {
    std::istringstream split(words);
    std::string text;
    std::size_t column = firstColumn;
    for (std::string word; split >> word;) {
        // From column 70 a word of 8 ends at 79 and stays; one of 9 moves down. The first word of
        // a line is placed whatever its width.
        if (column > firstColumn && column + 1 + word.size() > kLineWidth) {
            text += std::string("\n") + kIndent;
            column = firstColumn;
        } else if (column > firstColumn) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text;
}

}  // namespace

std::string ExitStatusText() {
    std::string text = "Exit status:";
    for (const ExitStatusRow &row : kExitStatuses) {
        std::string number = std::to_string(row.status);
        // Two blanks, four for the number and one more make the 7 columns of kIndent.
        number.resize(4, ' ');
        text += "\n  " + number + " " + Wrapped(row.words, 7);
    }
    return text;
}

}  // namespace teskcli
