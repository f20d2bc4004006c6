/*
 * Turns a CLI11 parse error into one sentence a user can act on. UsageWords picks a helper by the
 * error's class, and each helper builds its words from what the failed parse left in the app: the
 * subcommands matched, the words left over and how often an option was given. The app must
 * therefore be the very one that threw, not yet cleared or parsed again. Where CLI11 offers no
 * better source, the helpers cut up its message text, and fall back to more of that text when it
 * has another shape.
 */
#include "run/usage_words.h"

#include <algorithm>
#include <set>
#include <vector>

#include "commands/command_table.h"
#include "names/nearest_names.h"

namespace teskcli {

namespace {

// Words that other tools use for what this one calls otherwise.
struct Alias {
    const char *word;
    const char *meant;
};
// A row takes effect only where its second word is known at that point, so one table serves the
// top level and the groups alike.
constexpr Alias kAliases[] = {{"help", "--help"},
                              {"version", "--version"},
                              {"status", "show"},
                              {"is-active", "show"},
                              {"ls", "list"}};

// Without an argument, get_subcommands() gives the subcommands matched on this command line, so
// the walk ends where the parser stopped. It returns the app itself when none was matched.
const CLI::App &Innermost(const CLI::App &app) {
    const CLI::App *at = &app;
    while (!at->get_subcommands().empty()) {
        at = at->get_subcommands().front();
    }
    return *at;
}

// With an empty filter, get_subcommands({}) gives the subcommands defined, matched or not. A group
// has some and a command none; the top level has no parent and so never counts as a command.
bool IsCommand(const CLI::App &app) {
    return app.get_parent() != nullptr && app.get_subcommands({}).empty();
}

// The words that name options where the parser stopped, the tool's own included.
std::vector<std::string> OptionWords(const CLI::App &app) {
    std::set<std::string> words;
    // Goes outwards from the innermost app to the top. The set keeps a name defined at several
    // levels from being offered twice. Names come without dashes, and positional arguments have no
    // long name, so they add nothing.
    for (const CLI::App *at = &Innermost(app); at != nullptr; at = at->get_parent()) {
        for (const CLI::Option *option : at->get_options()) {
            for (const std::string &name : option->get_lnames()) {
                words.insert("--" + name);
            }
        }
    }
    return {words.begin(), words.end()};
}

std::vector<std::string> SubcommandWords(const CLI::App &group) {
    std::vector<std::string> words;
    for (const CLI::App *sub : group.get_subcommands({})) {
        words.push_back(sub->get_name());
    }
    return words;
}

std::string Nearest(const std::string &word, const std::vector<std::string> &known) {
    std::vector<std::string> nearest = NearestNames(word, known);
    for (const Alias &alias : kAliases) {
        // An alias goes in front of the names found by spelling, unless spelling found it already.
        // For example, "status" suggests "show" only where "show" is among the known words.
        if (word == alias.word && std::ranges::find(known, alias.meant) != known.end() &&
            std::ranges::find(nearest, alias.meant) == nearest.end()) {
            nearest.insert(nearest.begin(), alias.meant);
        }
    }
    return DidYouMean(nearest);
}

// The first word of the command line that the parser could not place.
std::string FirstExtra(const CLI::App &app, int argc, char **argv) {
    // The argument true collects leftovers from the subcommands too, grouped by app and not in
    // typed order. Scanning argv restores that order; if no argument equals a leftover exactly,
    // the first leftover stands in.
    const std::vector<std::string> extras = app.remaining(true);
    for (int i = 1; i < argc; ++i) {
        if (std::ranges::find(extras, argv[i]) != extras.end()) {
            return argv[i];
        }
    }
    return extras.empty() ? std::string() : extras.front();
}

std::string Quoted(const std::string &word) { return "'" + word + "'"; }

std::string ExtraWords(const CLI::App &app, int argc, char **argv) {
    const std::string extra = FirstExtra(app, argc, argv);
    const CLI::App &innermost = Innermost(app);
    // A lone "-" is not taken for an option; it is handled below as an ordinary word.
    if (extra.size() > 1 && extra.front() == '-') {
        std::vector<std::string> known = OptionWords(app);
        if (innermost.get_parent() == nullptr) {
            known.emplace_back("--help");
        }
        // Only the name is compared: "--colour=red" is looked up as "--colour". Without '=', find
        // gives npos and substr keeps the whole word.
        const std::string name = extra.substr(0, extra.find('='));
        return "unknown option " + Quoted(name) + Nearest(name, known);
    }
    if (IsCommand(innermost)) {
        return Quoted(extra) + " is one argument more than " + GivenPath(app) + " takes";
    }
    std::vector<std::string> known = SubcommandWords(innermost);
    if (innermost.get_parent() == nullptr) {
        // These two must be among the known words, or the aliases "help" and "version" would never
        // be suggested.
        known.insert(known.end(), {"--help", "--version"});
    }
    return "unknown command " + Quoted(extra) + Nearest(extra, known);
}

// A word that begins with '-' and is no option is reported by the parser as
// a missing argument, the one whose place it took; the word is the fault.
std::string UnknownDashWord(const CLI::App &app, int argc, char **argv) {
    const CLI::App &innermost = Innermost(app);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // After "--" every word is an argument, even one that begins with '-'.
        if (word == "--") {
            break;
        }
        const std::string name = word.substr(0, word.find('='));
        if (word.size() > 1 && word.front() == '-' &&
            innermost.get_option_no_throw(name) == nullptr &&
            app.get_option_no_throw(name) == nullptr) {
            return argv[i];
        }
    }
    return {};
}

std::string MissingWords(const CLI::ParseError &error, const CLI::App &app, int argc, char **argv) {
    const std::string dashWord = UnknownDashWord(app, argc, argv);
    if (!dashWord.empty()) {
        return "'" + dashWord + "' is no option here; a name that begins with '-' follows '--'";
    }
    const CLI::App &innermost = Innermost(app);
    const std::string path = GivenPath(app);
    // Must come before the group test: the top level is no command either, and its empty path
    // would leave the sentence below without a subject.
    if (path.empty()) {
        return "no command was given";
    }
    if (!IsCommand(innermost)) {
        std::string words;
        for (const std::string &word : SubcommandWords(innermost)) {
            words += (words.empty() ? "" : ", ") + word;
        }
        return path + " needs a command (" + words + ")";
    }
    std::string what = error.what();
    // Keeps the argument's name: "TYPES is required" becomes "TYPES". If the phrase is absent,
    // rfind gives npos and the whole message stays.
    what = what.substr(0, what.rfind(" is required"));
    return path + " needs " + what;
}

// An option that takes a value and was given more than once, in words; the
// parser's own message counts values, not uses.
std::string RepeatedOption(const CLI::App &app) {
    for (const CLI::App *at = &app; at != nullptr;
         at = at->get_subcommands().empty() ? nullptr : at->get_subcommands().front()) {
        for (const CLI::Option *option : at->get_options()) {
            // A type size of zero marks a flag, which may be repeated, and positional arguments
            // have no long name; both are passed over. "--root a --root b" has a count of 2 and is
            // reported.
            if (option->get_type_size() > 0 && option->count() > 1 &&
                !option->get_lnames().empty()) {
                return "--" + option->get_lnames().front() + " is given " +
                       std::to_string(option->count()) + " times; give it once";
            }
        }
    }
    return {};
}

// "--root: 1 required DIR missing" as "--root needs a value (DIR)".
std::string MissingValue(const CLI::ParseError &error) {
    const std::string what = error.what();
    const std::size_t colon = what.find(": ");
    const std::size_t required = what.find(" required ");
    const std::size_t missing = what.rfind(" missing");
    // An empty result tells the caller that the message has another form. In the example above, "
    // required " starts at 9, so the type starts at 19; " missing" starts at 22, which leaves the
    // three letters "DIR".
    if (colon == std::string::npos || required == std::string::npos ||
        missing == std::string::npos || missing < required) {
        return {};
    }
    const std::size_t type = required + std::string_view(" required ").size();
    return what.substr(0, colon) + " needs a value (" + what.substr(type, missing - type) + ")";
}

// "TYPES: names the unknown type 'X'" as "TYPES names the unknown type 'X'".
std::string ValueWords(const CLI::ParseError &error) {
    std::string what = error.what();
    const std::size_t colon = what.find(": ");
    // Only the first ": " goes, so colons later in the message stay.
    return colon == std::string::npos ? what : what.replace(colon, 2, " ");
}

std::string Sentence(const std::string &words) {
    return words.ends_with('?') || words.ends_with('.') ? words : words + ".";
}

}  // namespace

std::string GivenPath(const CLI::App &app) {
    std::string path;
    for (const CLI::App *at = &app;;) {
        const std::vector<CLI::App *> chosen = at->get_subcommands();
        if (chosen.empty()) {
            return path;
        }
        at = chosen.front();
        path += (path.empty() ? "" : " ") + at->get_name();
    }
}

std::string UsageWords(const CLI::ParseError &error, const CLI::App &app, int argc, char **argv) {
    if (dynamic_cast<const CLI::ExtrasError *>(&error) != nullptr) {
        return Sentence(ExtraWords(app, argc, argv));
    }
    if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
        return Sentence(MissingWords(error, app, argc, argv));
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        // A mismatch can mean too many values or too few. Repetition is looked for first, from the
        // parsed counts; the message text is read only when no option was repeated. If neither
        // fits, the parser's own words are used at the end.
        if (std::string repeated = RepeatedOption(app); !repeated.empty()) {
            return Sentence(repeated);
        }
        if (std::string missing = MissingValue(error); !missing.empty()) {
            return Sentence(missing);
        }
    }
    if (dynamic_cast<const CLI::ValidationError *>(&error) != nullptr) {
        return Sentence(ValueWords(error));
    }
    return Sentence(error.what());
}

}  // namespace teskcli
