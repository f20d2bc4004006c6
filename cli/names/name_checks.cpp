/*
 * Refuses unknown, repeated or conflicting names among a command's arguments. CheckTypedNames
 * walks the arguments in order, looks for repeats where an argument takes many values, then runs
 * the check that CheckOf finds for the argument's kind. The checks share one KnownNames per call
 * and answer nullopt for a name that may pass, or a verdict. The first refusal ends the walk,
 * while a nothing-to-do sentence is kept as later names are checked. Unknown words the refusals
 * that compare a name with a known list, and takes its suggestions from NearestNames.
 */
#include "names/name_checks.h"

#include <algorithm>

#include "names/known_names.h"
#include "names/nearest_names.h"
#include "run/arguments.h"
#include "teskservice.h"

namespace teskcli {

namespace {

// A known list is shown whole in the refusal when it is this short.
constexpr std::size_t kNamesShown = 8;

// Holds references, so the value and the invocation must outlive it; CheckTypedNames builds one as
// a temporary for each check call.
struct Typed {
    const std::string &value;
    bool volume;              // the CATEGORY argument says volume
    const Invocation &given;  // the other arguments, for a rename's old name
};

// Leaves nothingToDo empty, so a refusal never comes with that sentence.
NameVerdict Refused(std::string message, std::vector<std::string> suggestions = {}) {
    return {Problem{ProblemKind::UnknownName, std::move(message)}, std::move(suggestions), {}};
}

std::string NamesText(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names) {
        text += (text.empty() ? "" : ", ") + Preview(name);
    }
    return text;
}

// "the platform knows no share 'Photo' (checked against ...); did you mean 'Photos'?"
NameVerdict Unknown(const std::string &refusal, const std::string &value, const Known &known) {
    // Found once and used twice: for the question that ends the message and then, moved last, as
    // the verdict's suggestions.
    std::vector<std::string> nearest = NearestNames(value, known.names);
    std::string message = refusal + " '" + Preview(value) + "' (checked against " + known.source;
    // An empty list is said to be empty, up to eight names are written out, and from nine on the
    // source alone is named.
    if (known.names.empty()) {
        message += ", of which there are none";
    } else if (known.names.size() <= kNamesShown) {
        message += ": " + NamesText(known.names);
    }
    message += ")" + DidYouMean(nearest);
    return Refused(std::move(message), std::move(nearest));
}

// Binary search needs known.names in ascending order; in an unsorted list a name that is there
// could be missed.
bool Holds(const Known &known, const std::string &value) {
    return std::ranges::binary_search(known.names, value);
}

// Each check asks first whether the name is known, which most often costs
// no read of every service, and reads the whole list of what is known only
// to refuse a name with its nearest ones.
std::optional<NameVerdict> CheckResource(const Typed &typed, KnownNames &known) {
    if (typed.volume ? known.KnowsVolume(typed.value) : known.KnowsShare(typed.value)) {
        return std::nullopt;
    }
    // The wording and the list both follow typed.volume, so a mistyped volume is offered volumes
    // and not shares.
    return Unknown(typed.volume ? "the platform knows no volume" : "the platform knows no share",
                   typed.value, typed.volume ? known.Volumes() : known.Shares());
}

// The library renames shares only; it refuses a volume with words of its own.
std::optional<NameVerdict> CheckRenamed(const Typed &typed, KnownNames &known) {
    if (typed.volume || known.HoldsShare(typed.value)) {
        return std::nullopt;
    }
    return Unknown("no service holds the share", typed.value, known.HeldShares());
}

std::optional<NameVerdict> CheckNewName(const Typed &typed, KnownNames &known) {
    if (typed.volume) {
        return std::nullopt;
    }
    const std::string &old = typed.given.One("OLD");
    // Tested before the holders are looked up: an unchanged name that a service holds would
    // otherwise be refused as already taken, which hides the real slip.
    if (typed.value == old) {
        return Refused("the new name '" + Preview(old) +
                       "' is the old one; give the share's new name");
    }
    const std::vector<std::string> holders = known.ShareHolders(typed.value);
    if (holders.empty()) {
        return std::nullopt;
    }
    return Refused("the share '" + Preview(typed.value) + "' is already held by " +
                   NamesText(holders) + "; renaming '" + Preview(old) +
                   "' onto it would name it twice in a share list. Give a name that no service "
                   "holds");
}

std::optional<NameVerdict> CheckSettingGroup(const Typed &typed, KnownNames & /*known*/) {
    const std::optional<Known> groups = KnownNames::SettingGroups();
    // Without a list of groups there is nothing to check against, so the name passes; testing that
    // first also keeps *groups from being read when it is empty.
    if (!groups || Holds(*groups, typed.value)) {
        return std::nullopt;
    }
    return Unknown("the platform has no setting group", typed.value, *groups);
}

// A reason that no service holds is a typo when a held one is close;
// otherwise there is simply nothing to take back, so a repeated resume
// stays harmless.
std::optional<NameVerdict> CheckHeldReason(const Typed &typed, KnownNames &known) {
    if (known.HoldsReason(typed.value)) {
        return std::nullopt;
    }
    const Known held = known.HeldReasons();
    // With 'upgrade' held, a typed 'upgrad' begins it and is refused as a typo; with only 'backup'
    // held, nothing is within two edits and the sentence below is returned instead.
    if (!NearestNames(typed.value, held.names).empty()) {
        return Unknown("no service holds the pause reason", typed.value, held);
    }
    // This verdict has no refusal, yet it is not nullopt: CheckTypedNames goes on past it and
    // carries the sentence to its caller.
    return NameVerdict{
        std::nullopt,
        {},
        "no service holds the pause reason '" + Preview(typed.value) + "'; nothing to do."};
}

std::optional<NameVerdict> CheckState(const Typed &typed, KnownNames &known) {
    if (known.KnowsState(typed.value)) {
        return std::nullopt;
    }
    return Unknown("no service can be in the state", typed.value, known.States());
}

using Check = std::optional<NameVerdict> (*)(const Typed &, KnownNames &);

struct KindCheck {
    ArgumentKind kind;
    Check check;
};

// One row per kind that has a check. For a kind without a row CheckOf gives nullptr, and its
// values are not looked up.
constexpr KindCheck kKindChecks[] = {
    {ArgumentKind::Resource, CheckResource},     {ArgumentKind::HeldResource, CheckRenamed},
    {ArgumentKind::NewResource, CheckNewName},   {ArgumentKind::SettingGroup, CheckSettingGroup},
    {ArgumentKind::HeldReason, CheckHeldReason}, {ArgumentKind::State, CheckState},
};

Check CheckOf(ArgumentKind kind) {
    for (const KindCheck &entry : kKindChecks) {
        if (entry.kind == kind) {
            return entry.check;
        }
    }
    return nullptr;
}

std::optional<NameVerdict> CheckTwice(const Argument &argument, const Invocation &invocation) {
    const std::vector<std::string> &given = invocation.All(argument.name);
    for (auto at = given.begin(); at != given.end(); ++at) {
        const auto count = std::count(at, given.end(), *at);
        // Counting runs from `at` to the end, so it is the full total only at a value's first
        // place. For a, b, a, a the first a counts 3 and the message says "3 times".
        if (count > 1 && std::find(given.begin(), at, *at) == at) {
            const std::string times = count == 2 ? "twice" : std::to_string(count) + " times";
            return Refused("'" + Preview(*at) + "' is given " + times + " as " + argument.name +
                           "; give each name once");
        }
    }
    return std::nullopt;
}

}  // namespace

// An argument that takes many values counts even when its kind has no check, since CheckTwice can
// still refuse a repeat.
bool HasCheckedNames(const Command &command) {
    return std::ranges::any_of(command.arguments, [](const Argument &argument) {
        return argument.many || CheckOf(argument.kind) != nullptr;
    });
}

NameVerdict CheckTypedNames(const Command &command, const Invocation &given) {
    KnownNames known(given.Services());
    const bool volume = given.Word("CATEGORY") == TLIB_SERVICECFG_VOLUME;
    NameVerdict verdict;
    for (const Argument &argument : command.arguments) {
        // Repeats are refused before any value of this argument is looked up, so a name that is
        // both unknown and repeated is reported as repeated.
        if (argument.many) {
            if (std::optional<NameVerdict> twice = CheckTwice(argument, given)) {
                return *twice;
            }
        }
        const Check check = CheckOf(argument.kind);
        if (check == nullptr) {
            continue;
        }
        for (const std::string &value : given.All(argument.name)) {
            std::optional<NameVerdict> found = check({value, volume, given}, known);
            if (found && found->refusal) {
                return *found;
            }
            // Kept rather than returned, because a later name may still be refused; if several
            // names give a sentence, the last one stands.
            if (found) {
                verdict = *found;
            }
        }
    }
    return verdict;
}

}  // namespace teskcli
