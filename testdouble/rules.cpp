// One C call of the double from its start to its return: its journal entry
// with the arguments in their text forms, the scripted rule that applies to
// it, and what that rule writes and returns.
#include <algorithm>
#include <cstring>

#include "double_state.h"

namespace teskdouble::detail {

std::string Text(const char *value) { return value == nullptr ? kNull : value; }

std::string Text(int value) { return std::to_string(value); }

// The words describe the buffer as it stands when called, so a caller must take them before
// anything writes to it. A size of zero or less gives an empty range, which counts as "zeroed"
// without reading a byte; otherwise all `size` bytes must be readable.
std::string BufferText(const void *buffer, int size) {
    if (buffer == nullptr) {
        return kNull;
    }
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    const bool zeroed =
        std::all_of(bytes, bytes + std::max(size, 0), [](unsigned char byte) { return byte == 0; });
    return zeroed ? "zeroed" : "dirty";
}

std::string IntPointerText(const int *value) { return value == nullptr ? kNull : "&int"; }

Invocation::Invocation(State &state, const char *function) : state_(state) {
    call_.function = function;
}

// The order of these calls fixes each argument's index, which is what a rule's filters compare
// against.
Invocation &Invocation::Arg(const std::string &text) {
    call_.args.push_back(text);
    return *this;
}

Invocation &Invocation::ListArg(const SzList *list) {
    if (list == nullptr) {
        return Arg(kNull);
    }
    const ListRecord *record = LiveRecord(state_, list);
    if (record == nullptr) {
        return Arg("#stale");
    }
    // The snapshot is keyed by the index that the Arg call below is about to fill, so it has to
    // come before that push: for the first argument the size is still 0.
    if (state_.journalEnabled) {
        call_.lists[static_cast<int>(call_.args.size())] = EntriesOf(list);
    }
    return Arg("#" + std::to_string(record->id));
}

Invocation &Invocation::ListHandleArg(SzList *const *handle) {
    if (handle == nullptr) {
        return Arg(kNull);
    }
    // ListArg pushes exactly one text on each of its paths, so back() is this argument: a live
    // list with id 3 becomes "&#3", a dead one "&#stale".
    ListArg(*handle);
    call_.args.back().insert(0, "&");
    return *this;
}

// Only remembers where a rule's text may go; nothing is written until ApplyRuleEffects.
Invocation &Invocation::TextOutput(char *buffer, int size) {
    textBuffer_ = buffer;
    textSize_ = size;
    return *this;
}

Invocation &Invocation::IntOutput(int *value) {
    intOutput_ = value;
    return *this;
}

Invocation &Invocation::ListOutput(SzList **handle) {
    listOutput_ = handle;
    return *this;
}

namespace {

// All filters must hold, and a rule without filters matches each call of its function. A negative
// filter index turns into a huge size_t and fails the bounds check, so it matches nothing.
bool Matches(const Rule &rule, const Call &call) {
    if (rule.function != call.function) {
        return false;
    }
    return std::all_of(rule.argFilters.begin(), rule.argFilters.end(), [&call](const auto &filter) {
        const auto index = static_cast<size_t>(filter.first);
        return index < call.args.size() && call.args[index] == filter.second;
    });
}

// Expects `matched` to include the current call already. With onlyCall 2 the first match gives 1
// and is refused, the second gives 2 and passes. A negative timesLeft never runs out, since Begin
// lowers only positive values.
bool Applies(const Rule &rule) {
    return (rule.onlyCall == 0 || rule.matched == rule.onlyCall) && rule.timesLeft != 0;
}

}  // namespace

Rule *RuleWithId(State &state, int id) {
    const auto found = std::find_if(state.rules.begin(), state.rules.end(),
                                    [id](const Rule &rule) { return rule.id == id; });
    return found == state.rules.end() ? nullptr : &*found;
}

// Call it after the arguments are added and before Run: matching and the journal both use call_ as
// it stands here. The first applicable rule in list order wins, but the loop goes on so that later
// matching rules count this call too.
const Rule *Invocation::Begin() {
    call_.sequence = state_.nextSequence++;
    for (Rule &rule : state_.rules) {
        if (!Matches(rule, call_)) {
            continue;
        }
        ++rule.matched;
        if (rule_ == nullptr && Applies(rule)) {
            if (rule.timesLeft > 0) {
                --rule.timesLeft;
            }
            rule_ = &rule;
        }
    }
    // Set before the push, because the journal gets a copy of call_.
    call_.injected = rule_ != nullptr;
    if (state_.journalEnabled) {
        journalIndex_ = static_cast<int>(state_.journal.size());
        state_.journal.push_back(call_);
    }
    return rule_;
}

// Needs a chosen rule, as rule_ is dereferenced unchecked; Run calls it only then.
void Invocation::ApplyRuleEffects() {
    if (rule_->text && textBuffer_ != nullptr && textSize_ > 0) {
        // Keeps one byte for the terminator: ten characters into a buffer of 4 copy three and put
        // the zero at index 3.
        const size_t length = std::min(rule_->text->size(), static_cast<size_t>(textSize_ - 1));
        std::memcpy(textBuffer_, rule_->text->data(), length);
        textBuffer_[length] = '\0';
    }
    if (rule_->intValue && intOutput_ != nullptr) {
        *intOutput_ = *rule_->intValue;
    }
    if (rule_->appends && listOutput_ != nullptr && LiveRecord(state_, *listOutput_) != nullptr) {
        for (const std::string &entry : *rule_->appends) {
            PushEntry(state_, listOutput_, entry.c_str());
        }
    }
    if (rule_->recordError) {
        SetError(state_, rule_->errorCode, rule_->errorFile.c_str(), rule_->errorLine);
    }
    if (rule_->action) {
        // Runs from a copy, so the callable survives if the action changes or removes the rule
        // that holds it.
        const std::function<void()> action = rule_->action;
        action();
    }
}

void Invocation::Finish(const std::string &result) {
    // The journal may have changed while the call ran, so the sequence number confirms that the
    // entry at this index is still this call's.
    if (journalIndex_ >= 0 && journalIndex_ < static_cast<int>(state_.journal.size()) &&
        state_.journal[static_cast<size_t>(journalIndex_)].sequence == call_.sequence) {
        state_.journal[static_cast<size_t>(journalIndex_)].result = result;
    }
}

int Invocation::Run(const std::function<int()> &behaviour) {
    if (rule_ == nullptr) {
        const int result = behaviour();
        Finish(Text(result));
        return result;
    }
    if (rule_->callThrough) {
        // Only the side effects count here; the returned value is dropped in favour of the rule's
        // result. The rule's own effects come afterwards and can overwrite what the behaviour
        // wrote.
        behaviour();
    }
    // Read before the effects, since the rule's action may alter the rule; rule_ is not touched
    // after them.
    const int result = rule_->result;
    ApplyRuleEffects();
    Finish(Text(result));
    return result;
}

void Invocation::RunVoid(const std::function<void()> &behaviour) {
    behaviour();
    Finish("");
}

}  // namespace teskdouble::detail
