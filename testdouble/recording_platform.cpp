// The double's state, the journal and rule machinery, and the control API.
#include "recording_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "double_state.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TESK_DOUBLE_HAVE_VALGRIND_H 1
#endif

namespace teskdouble::detail {

State &GlobalState() {
    static auto *state = new State;  // never destroyed: C calls may come during exit
    return *state;
}

std::string Text(const char *value) { return value == nullptr ? kNull : value; }

std::string Text(int value) { return std::to_string(value); }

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

void AddMisuse(State &state, std::string what) {
    const Lock lock(state.mutex);
    state.misuses.push_back(std::move(what));
}

void SetError(State &state, int code, const char *file, int line) {
    state.error.code = code;
    state.error.file = file == nullptr ? "" : file;
    state.error.line = line;
}

void SetDoubleError(State &state, int code) {
    SetError(state, code, kDoubleErrorFile, kDoubleErrorLine);
}

ListRecord *LiveRecord(State &state, const SzList *list) {
    const auto found = state.live.find(list);
    return found == state.live.end() ? nullptr : found->second;
}

namespace {

char **NewSlots(int size) {
    return static_cast<char **>(
        std::calloc(static_cast<size_t>(std::max(size, 1)), sizeof(char *)));
}

void Track(State &state, ListRecord *record) {
    state.live[&record->pub] = record;
    state.byId[record->id] = record;
}

void Untrack(State &state, ListRecord *record) {
    state.live.erase(&record->pub);
    state.byId.erase(record->id);
}

// The memory checkers keep freed blocks from reuse and report any later read,
// so under them a retired record is freed at once. Elsewhere it is poisoned
// and held back for a while, so that a stale handle never equals a live one
// and a read of its count gives nonsense instead of the old value.
bool MemoryCheckerWatches() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(TESK_DOUBLE_HAVE_VALGRIND_H)
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

constexpr size_t kQuarantineSize = 1 << 16;
constexpr int32_t kPoisonCount = -0x21524111;

void Retire(State &state, ListRecord *record) {
    record->magic = 0;
    if (MemoryCheckerWatches()) {
        std::free(record);
        return;
    }
    record->pub.size = kPoisonCount;
    record->pub.count = kPoisonCount;
    record->pub.items = nullptr;
    state.quarantine.push_back(record);
    if (state.quarantine.size() > kQuarantineSize) {
        std::free(state.quarantine.front());
        state.quarantine.pop_front();
    }
}

}  // namespace

ListRecord *NewRecord(State &state, int size, bool testOwned, int allocationSequence) {
    auto *record = static_cast<ListRecord *>(std::calloc(1, sizeof(ListRecord)));
    char **slots = NewSlots(size);
    if (record == nullptr || slots == nullptr) {
        std::free(record);
        std::free(slots);
        return nullptr;
    }
    record->pub.size = std::max(size, 1);
    record->pub.count = 0;
    record->pub.items = slots;
    record->magic = kListMagic;
    record->id = ++state.nextListId;
    record->testOwned = testOwned;
    record->allocationSequence = allocationSequence;
    Track(state, record);
    return record;
}

void FreeRecord(State &state, ListRecord *record) {
    Untrack(state, record);
    for (int i = 0; i < record->pub.count; ++i) {
        std::free(record->pub.items[i]);
    }
    std::free(record->pub.items);
    Retire(state, record);
}

void PushEntry(State &state, SzList **handle, const char *entry) {
    ListRecord *old = LiveRecord(state, *handle);
    const int count = old->pub.count;
    const int size = count < old->pub.size ? old->pub.size : old->pub.size * 2;
    char *copy = strdup(entry);
    auto *moved = static_cast<ListRecord *>(std::malloc(sizeof(ListRecord)));
    // Slots past the count are never read, so they are not cleared.
    auto **slots = static_cast<char **>(std::malloc(static_cast<size_t>(size) * sizeof(char *)));
    if (copy == nullptr || moved == nullptr || slots == nullptr) {
        std::free(copy);
        std::free(moved);
        std::free(slots);
        throw std::bad_alloc();
    }
    *moved = *old;
    std::copy(old->pub.items, old->pub.items + count, slots);
    slots[count] = copy;
    moved->pub.items = slots;
    moved->pub.size = size;
    moved->pub.count = count + 1;
    Untrack(state, old);
    std::free(old->pub.items);
    Retire(state, old);
    Track(state, moved);
    ++state.moves;
    *handle = &moved->pub;
}

std::vector<std::string> EntriesOf(const SzList *list) {
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(list->count));
    for (int i = 0; i < list->count; ++i) {
        entries.emplace_back(list->items[i] == nullptr ? kNull : list->items[i]);
    }
    return entries;
}

void FreeGlobVector(char **vector, size_t offsets) {
    for (char **path = vector + offsets; *path != nullptr; ++path) {
        std::free(*path);
    }
    std::free(vector);
}

// ---- Invocation ---------------------------------------------------------

Invocation::Invocation(State &state, const char *function) : state_(state) {
    call_.function = function;
}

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
    if (state_.journalEnabled) {
        call_.lists[static_cast<int>(call_.args.size())] = EntriesOf(list);
    }
    return Arg("#" + std::to_string(record->id));
}

Invocation &Invocation::ListHandleArg(SzList *const *handle) {
    if (handle == nullptr) {
        return Arg(kNull);
    }
    ListArg(*handle);
    call_.args.back().insert(0, "&");
    return *this;
}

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

bool Matches(const Rule &rule, const Call &call) {
    if (rule.function != call.function) {
        return false;
    }
    return std::all_of(rule.argFilters.begin(), rule.argFilters.end(), [&call](const auto &filter) {
        const auto index = static_cast<size_t>(filter.first);
        return index < call.args.size() && call.args[index] == filter.second;
    });
}

bool Applies(const Rule &rule) {
    return (rule.onlyCall == 0 || rule.matched == rule.onlyCall) && rule.timesLeft != 0;
}

}  // namespace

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
    call_.injected = rule_ != nullptr;
    if (state_.journalEnabled) {
        journalIndex_ = static_cast<int>(state_.journal.size());
        state_.journal.push_back(call_);
    }
    return rule_;
}

void Invocation::ApplyRuleEffects() {
    if (rule_->text && textBuffer_ != nullptr && textSize_ > 0) {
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
        const std::function<void()> action = rule_->action;
        action();
    }
}

void Invocation::Finish(const std::string &result) {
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
        behaviour();
    }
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

namespace teskdouble {

using detail::GlobalState;
using detail::Lock;
using detail::State;

std::string Call::ToString() const {
    std::string text = function + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i == 0 ? "" : ", ") + args[i];
    }
    return text + ")";
}

RecordingPlatform &Platform() {
    static RecordingPlatform platform;
    return platform;
}

namespace {

detail::Rule &RuleAt(int index) { return GlobalState().rules[static_cast<size_t>(index)]; }

ServiceState &ServiceOrAdd(State &state, const std::string &name) {
    auto found = state.services.find(name);
    if (found == state.services.end()) {
        state.order.push_back(name);
        found = state.services.emplace(name, ServiceState{}).first;
        found->second.name = name;
    }
    return found->second;
}

const ServiceState *KnownService(State &state, const std::string &name, const char *asker) {
    const auto found = state.services.find(name);
    if (found == state.services.end()) {
        detail::AddMisuse(state, std::string(asker) + " of unknown service " + name);
        return nullptr;
    }
    return &found->second;
}

}  // namespace

// ---- FailureBuilder ------------------------------------------------------

FailureBuilder &FailureBuilder::OnCall(int n) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).onlyCall = n;
    return *this;
}

FailureBuilder &FailureBuilder::Times(int times) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).timesLeft = times;
    return *this;
}

FailureBuilder &FailureBuilder::WithArg(int index, const std::string &text) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).argFilters.emplace_back(index, text);
    return *this;
}

FailureBuilder &FailureBuilder::WithArg(int index, int value) {
    return WithArg(index, std::to_string(value));
}

FailureBuilder &FailureBuilder::Returns(int value) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).result = value;
    return *this;
}

FailureBuilder &FailureBuilder::WritesText(const std::string &text) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).text = text;
    return *this;
}

FailureBuilder &FailureBuilder::WritesInt(int value) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).intValue = value;
    return *this;
}

FailureBuilder &FailureBuilder::Appends(std::vector<std::string> entries) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).appends = std::move(entries);
    return *this;
}

FailureBuilder &FailureBuilder::ErrorCode(int code, const std::string &file, int line) {
    const Lock lock(GlobalState().mutex);
    detail::Rule &rule = RuleAt(ruleIndex_);
    rule.recordError = true;
    rule.errorCode = code;
    rule.errorFile = file;
    rule.errorLine = line;
    return *this;
}

FailureBuilder &FailureBuilder::WithoutError() {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).recordError = false;
    return *this;
}

FailureBuilder &FailureBuilder::CallingThrough() {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).callThrough = true;
    return *this;
}

FailureBuilder &FailureBuilder::Runs(std::function<void()> action) {
    const Lock lock(GlobalState().mutex);
    RuleAt(ruleIndex_).action = std::move(action);
    return *this;
}

// ---- ServiceBuilder ------------------------------------------------------

namespace {

template <typename F>
void EditService(const std::string &name, F &&edit) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    edit(ServiceOrAdd(state, name));
}

}  // namespace

ServiceBuilder &ServiceBuilder::Supported(bool supported) {
    EditService(name_, [&](ServiceState &service) { service.supported = supported; });
    return *this;
}

ServiceBuilder &ServiceBuilder::Set(const std::string &key, const std::string &value) {
    EditService(name_, [&](ServiceState &service) { service.values[key] = value; });
    return *this;
}

ServiceBuilder &ServiceBuilder::Unset(const std::string &key) {
    EditService(name_, [&](ServiceState &service) { service.values.erase(key); });
    return *this;
}

ServiceBuilder &ServiceBuilder::Status(int status) {
    EditService(name_, [&](ServiceState &service) { service.status = status; });
    return *this;
}

ServiceBuilder &ServiceBuilder::RunKey(int runKey) {
    EditService(name_, [&](ServiceState &service) { service.runKey = runKey; });
    return *this;
}

ServiceBuilder &ServiceBuilder::List(int category, std::vector<std::string> entries) {
    EditService(name_,
                [&](ServiceState &service) { service.lists[category] = std::move(entries); });
    return *this;
}

ServiceBuilder &ServiceBuilder::Hook(int action, const std::string &hook) {
    EditService(name_, [&](ServiceState &service) { service.hooks[action] = hook; });
    return *this;
}

// ---- RecordingPlatform ---------------------------------------------------

void RecordingPlatform::Reset() {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::vector<detail::ListRecord *> live;
    for (const auto &[id, record] : state.byId) {
        live.push_back(record);
    }
    for (detail::ListRecord *record : live) {
        detail::FreeRecord(state, record);
    }
    for (detail::ListRecord *record : state.quarantine) {
        std::free(record);
    }
    state.quarantine.clear();
    for (const auto &[vector, offsets] : state.scriptedGlobVectors) {
        detail::FreeGlobVector(vector, offsets);
    }
    state.order.clear();
    state.services.clear();
    state.globalSettings.clear();
    state.execResults.clear();
    state.hookResults.clear();
    state.initJobRestartResult = 0;
    state.initJobReloadResult = 0;
    state.locks.clear();
    state.ormix = false;
    state.keyValueFiles.clear();
    state.volumes.clear();
    state.shares.clear();
    state.globResults.clear();
    state.scriptedGlobVectors.clear();
    state.rules.clear();
    state.journal.clear();
    state.journalEnabled = true;
    state.nextSequence = 0;
    state.error = {};
    state.nextListId = 0;
    state.allocations = 0;
    state.moves = 0;
    state.misuses.clear();
    ClearCapturedLog();
}

ServiceBuilder RecordingPlatform::AddService(const std::string &name) {
    EditService(name, [](ServiceState &) {});
    return ServiceBuilder(name);
}

ServiceBuilder RecordingPlatform::Service(const std::string &name) { return AddService(name); }

void RecordingPlatform::RemoveService(const std::string &name) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.services.erase(name);
    std::erase(state.order, name);
}

std::optional<ServiceState> RecordingPlatform::Find(const std::string &name) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const auto found = state.services.find(name);
    if (found == state.services.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> RecordingPlatform::ServiceNames() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.order;
}

int RecordingPlatform::StatusOf(const std::string &name) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const ServiceState *service = KnownService(state, name, "StatusOf");
    return service == nullptr ? 0 : service->status;
}

int RecordingPlatform::RunKeyOf(const std::string &name) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const ServiceState *service = KnownService(state, name, "RunKeyOf");
    return service == nullptr ? 0 : service->runKey;
}

int RecordingPlatform::OverrideCountOf(const std::string &name) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const ServiceState *service = KnownService(state, name, "OverrideCountOf");
    return service == nullptr ? 0 : service->overrideCount;
}

std::vector<std::string> RecordingPlatform::ListOf(const std::string &name, int category) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const ServiceState *service = KnownService(state, name, "ListOf");
    if (service == nullptr) {
        return {};
    }
    const auto found = service->lists.find(category);
    return found == service->lists.end() ? std::vector<std::string>{} : found->second;
}

void RecordingPlatform::SetGlobalSetting(const std::string &group, const std::string &key,
                                         std::vector<std::string> values) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.globalSettings[{group, key}] = std::move(values);
}

void RecordingPlatform::SetExecResult(const std::string &program, int result) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.execResults[program] = result;
}

void RecordingPlatform::SetHookResult(const std::string &hook, int result) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.hookResults[hook] = result;
}

void RecordingPlatform::SetInitJobRestartResult(int result) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.initJobRestartResult = result;
}

void RecordingPlatform::SetInitJobReloadResult(int result) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.initJobReloadResult = result;
}

bool RecordingPlatform::LockHeld(const std::string &name) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const auto found = state.locks.find(name);
    return found != state.locks.end() && found->second;
}

std::vector<std::string> RecordingPlatform::HeldLocks() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::vector<std::string> held;
    for (const auto &[name, isHeld] : state.locks) {
        if (isHeld) {
            held.push_back(name);
        }
    }
    return held;
}

void RecordingPlatform::SetOrmix(bool ormix) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.ormix = ormix;
}

std::map<std::string, std::string> RecordingPlatform::KeyValueFile(const std::string &file) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const auto found = state.keyValueFiles.find(file);
    return found == state.keyValueFiles.end() ? std::map<std::string, std::string>{}
                                              : found->second;
}

bool RecordingPlatform::KeyValueFileExists(const std::string &file) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.keyValueFiles.contains(file);
}

void RecordingPlatform::SetKeyValueFile(const std::string &file,
                                        std::map<std::string, std::string> entries) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.keyValueFiles[file] = std::move(entries);
}

void RecordingPlatform::AddVolume(const std::string &mountPath, const std::string &uuid) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.volumes.push_back({mountPath, uuid});
}

void RecordingPlatform::AddShare(const std::string &shareName, const std::string &mountPath) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.shares.push_back({shareName, mountPath});
}

void RecordingPlatform::SetGlobResult(const std::string &pattern, std::vector<std::string> paths) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.globResults[pattern] = std::move(paths);
}

int RecordingPlatform::LiveGlobResults() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return static_cast<int>(state.scriptedGlobVectors.size());
}

FailureBuilder RecordingPlatform::Fail(const std::string &function) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.rules.emplace_back();
    state.rules.back().function = function;
    return FailureBuilder(static_cast<int>(state.rules.size()) - 1);
}

void RecordingPlatform::ClearFailures() {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.rules.clear();
}

std::vector<Call> RecordingPlatform::Journal() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.journal;
}

std::vector<Call> RecordingPlatform::CallsTo(const std::string &function) const {
    return CallsTo({function});
}

std::vector<Call> RecordingPlatform::CallsTo(std::initializer_list<std::string> functions) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::vector<Call> calls;
    for (const Call &call : state.journal) {
        if (std::find(functions.begin(), functions.end(), call.function) != functions.end()) {
            calls.push_back(call);
        }
    }
    return calls;
}

std::vector<std::string> RecordingPlatform::CallTexts(
    std::initializer_list<std::string> functions) const {
    const std::vector<Call> calls = functions.size() == 0 ? Journal() : CallsTo(functions);
    std::vector<std::string> texts;
    texts.reserve(calls.size());
    for (const Call &call : calls) {
        texts.push_back(call.ToString());
    }
    return texts;
}

void RecordingPlatform::ClearJournal() {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.journal.clear();
}

void RecordingPlatform::SetJournalEnabled(bool enabled) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.journalEnabled = enabled;
}

int RecordingPlatform::ErrorCode() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.error.code;
}

std::string RecordingPlatform::ErrorFile() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.error.file;
}

int RecordingPlatform::ErrorLine() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.error.line;
}

void RecordingPlatform::SetError(int code, const std::string &file, int line) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    detail::SetError(state, code, file.c_str(), line);
}

std::vector<LogLine> RecordingPlatform::LogLines() const { return CapturedLog(); }

std::vector<std::string> RecordingPlatform::LogTexts() const {
    std::vector<std::string> texts;
    for (const LogLine &line : CapturedLog()) {
        texts.push_back(line.text);
    }
    return texts;
}

void RecordingPlatform::ClearLog() { ClearCapturedLog(); }

SzList *RecordingPlatform::NewList(std::initializer_list<std::string> entries) {
    return NewList(std::vector<std::string>(entries));
}

SzList *RecordingPlatform::NewList(const std::vector<std::string> &entries) {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    detail::ListRecord *record = detail::NewRecord(state, 1024, true, -1);
    if (record == nullptr) {
        throw std::bad_alloc();
    }
    SzList *list = &record->pub;
    const int moves = state.moves;
    for (const std::string &entry : entries) {
        detail::PushEntry(state, &list, entry.c_str());
    }
    state.moves = moves;
    return list;
}

std::vector<std::string> RecordingPlatform::Entries(const SzList *list) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    if (detail::LiveRecord(state, list) == nullptr) {
        detail::AddMisuse(state, "Entries of a list handle that is not live");
        return {};
    }
    return detail::EntriesOf(list);
}

int RecordingPlatform::IdOf(const SzList *list) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const detail::ListRecord *record = detail::LiveRecord(state, list);
    return record == nullptr ? 0 : record->id;
}

SzList *RecordingPlatform::HandleOf(int id) const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    const auto found = state.byId.find(id);
    return found == state.byId.end() ? nullptr : &found->second->pub;
}

bool RecordingPlatform::IsLive(const SzList *list) const { return IdOf(list) != 0; }

ListSnapshot RecordingPlatform::Snapshot(const SzList *list) const {
    return {IdOf(list), Entries(list)};
}

namespace {

std::string Joined(const std::vector<std::string> &entries) {
    std::string text = "{";
    for (size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "\"" : ", \"") + entries[i] + "\"";
    }
    return text + "}";
}

}  // namespace

RecordingPlatform::Verdict RecordingPlatform::OnlyAppended(
    const ListSnapshot &before, const SzList *current,
    const std::vector<std::string> &appended) const {
    const int id = IdOf(current);
    if (id == 0) {
        return {false, "the list handle is not live (was it moved or freed?)"};
    }
    if (id != before.id) {
        return {false, "the handle belongs to list #" + std::to_string(id) + ", not to list #" +
                           std::to_string(before.id)};
    }
    std::vector<std::string> expected = before.entries;
    expected.insert(expected.end(), appended.begin(), appended.end());
    const std::vector<std::string> actual = Entries(current);
    if (actual != expected) {
        return {false, "the list holds " + Joined(actual) + ", expected " + Joined(expected)};
    }
    return {true, ""};
}

std::map<int, int> RecordingPlatform::LiveLibraryLists() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::map<int, int> lists;
    for (const auto &[id, record] : state.byId) {
        if (!record->testOwned) {
            lists[id] = record->allocationSequence;
        }
    }
    return lists;
}

std::vector<int> RecordingPlatform::LiveLists() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::vector<int> ids;
    for (const auto &[id, record] : state.byId) {
        ids.push_back(id);
    }
    return ids;
}

void RecordingPlatform::FreeTestLists() {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    std::vector<detail::ListRecord *> owned;
    for (const auto &[id, record] : state.byId) {
        if (record->testOwned) {
            owned.push_back(record);
        }
    }
    for (detail::ListRecord *record : owned) {
        detail::FreeRecord(state, record);
    }
}

int RecordingPlatform::AllocationCount() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.allocations;
}

int RecordingPlatform::MoveCount() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.moves;
}

std::vector<std::string> RecordingPlatform::Misuses() const {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    return state.misuses;
}

void RecordingPlatform::ClearMisuses() {
    State &state = GlobalState();
    const Lock lock(state.mutex);
    state.misuses.clear();
}

}  // namespace teskdouble
