// Service control persisted in the service files: pause, resume, stop, pause
// reasons, lists, run keys and overrides.
#include <algorithm>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// The status change of one control action: from which states it acts, the
// state it leaves, and the hook it runs on the way.
struct Transition {
    int action;
    int target;
};

constexpr Transition kPause{kActionPause, kStatusPaused};
constexpr Transition kResume{kActionResume, kStatusRunning};
constexpr Transition kStop{kActionStop, kStatusStopped};

// Pausing acts on a service that is not paused or stopped, resuming on a
// paused one, stopping on one that is not stopped.
bool Applies(const Transition &transition, int status) {
    switch (transition.action) {
    case kActionPause:
        return status != kStatusPaused && status != kStatusStopped;
    case kActionResume:
        return status == kStatusPaused;
    default:
        return status != kStatusStopped;
    }
}

// Runs the service's hook and records the new status; false when the hook failed.
bool ApplyTransition(ServiceFile &file, const Transition &transition, bool &changed) {
    if (!Applies(transition, file.record.status)) {
        return true;
    }
    if (!RunOwnHook(file.record, transition.action)) {
        return false;
    }
    SetServiceValue(file.document, "status", std::to_string(transition.target));
    changed = true;
    return true;
}

EditOutcome Outcome(bool succeeded, bool changed) {
    if (!succeeded) {
        return EditOutcome::kFailed;
    }
    return changed ? EditOutcome::kChanged : EditOutcome::kUnchanged;
}

int Control(const char *name, const Transition &transition, const char *journalAction) {
    const int result = UpdateService(name, [&transition](ServiceFile &file) {
        bool changed = false;
        const bool succeeded = ApplyTransition(file, transition, changed);
        return Outcome(succeeded, changed);
    });
    if (result == 0) {
        Journal(journalAction, name);
    }
    return result;
}

bool Holds(const std::vector<std::string> &list, std::string_view entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

int PauseByReason(const char *name, const char *reason) {
    const int result = UpdateService(name, [reason](ServiceFile &file) {
        bool changed = false;
        if (!Holds(file.record.pauseReasons, reason)) {
            std::vector<std::string> reasons = file.record.pauseReasons;
            reasons.emplace_back(reason);
            SetServiceList(file.document, "pause_reason", reasons);
            changed = true;
        }
        const bool succeeded = ApplyTransition(file, kPause, changed);
        return Outcome(succeeded, changed);
    });
    if (result == 0) {
        Journal("pause", name, reason);
    }
    return result;
}

// Takes the reason away; the last reason gone resumes the service and turns a
// run key held paused back to enabled. A reason the service does not hold
// changes nothing: it never undoes a pause made for another purpose.
int ResumeByReason(const char *name, const char *reason) {
    const int result = UpdateService(name, [reason](ServiceFile &file) {
        std::vector<std::string> reasons = file.record.pauseReasons;
        if (std::erase(reasons, reason) == 0) {
            return EditOutcome::kUnchanged;
        }
        SetServiceList(file.document, "pause_reason", reasons);
        bool changed = true;
        if (!reasons.empty()) {
            return EditOutcome::kChanged;
        }
        if (file.record.runKey == kRunKeyHeldPaused) {
            SetServiceValue(file.document, "runkey", std::to_string(kRunKeyEnabled));
        }
        const bool succeeded = ApplyTransition(file, kResume, changed);
        return Outcome(succeeded, changed);
    });
    if (result == 0) {
        Journal("resume", name, reason);
    }
    return result;
}

bool AllStorable(const char *name, const SzList *list) {
    for (int i = 0; i < list->count; ++i) {
        if (!CheckListEntry(name, list->items[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int TLIBServicePause(const char *name) {
    return Guarded(-1, [&]() { return Control(name, kPause, "pause"); });
}

int TLIBServiceResume(const char *name) {
    // The plain call resumes whatever reasons are held; they stay recorded.
    return Guarded(-1, [&]() { return Control(name, kResume, "resume"); });
}

int TLIBServiceStop(const char *name, int /*flags*/) {
    return Guarded(-1, [&]() { return Control(name, kStop, "stop"); });
}

int TLIBServicePauseByReason(const char *name, const char *reason) {
    return Guarded(
        -1, [&]() { return CheckListEntry(name, reason) ? PauseByReason(name, reason) : -1; });
}

int TLIBServiceResumeByReason(const char *name, const char *reason) {
    return Guarded(
        -1, [&]() { return CheckListEntry(name, reason) ? ResumeByReason(name, reason) : -1; });
}

int TLIBServicecfgInfoSet(const char *name, int category, SzList *list) {
    const char *section = ListSectionName(category);
    if (section == nullptr || list == nullptr) {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        if (!AllStorable(name, list)) {
            return -1;
        }
        const std::vector<std::string> wanted(list->items, list->items + list->count);
        const std::optional<std::vector<std::string>> base =
            CheckName(name) ? TakeListRead(ServicePath(name), category) : std::nullopt;
        const int result = UpdateService(name, [&](ServiceFile &file) {
            const std::vector<std::string> &current = *file.record.List(category);
            const std::vector<std::string> entries =
                base ? MergeListWrite(*base, current, wanted) : wanted;
            if (current == entries) {
                return EditOutcome::kUnchanged;
            }
            SetServiceList(file.document, section, entries);
            return EditOutcome::kChanged;
        });
        if (result == 0) {
            Journal("list", name, section);
        }
        return result;
    });
}

int TLIBServicecfgRunKeySet(const char *name, int runkey) {
    return Guarded(-1, [&]() {
        const int result = UpdateService(name, [runkey](ServiceFile &file) {
            if (file.record.runKey == runkey) {
                return EditOutcome::kUnchanged;
            }
            SetServiceValue(file.document, "runkey", std::to_string(runkey));
            return EditOutcome::kChanged;
        });
        if (result == 0) {
            Journal("runkey", name, std::to_string(runkey));
        }
        return result;
    });
}

int ServiceSetOverride(const char *name, int flags) {
    const bool on = flags != 0;
    return Guarded(-1, [&]() {
        const int result = UpdateService(name, [on](ServiceFile &file) {
            if (file.record.overridden == on) {
                return EditOutcome::kUnchanged;
            }
            SetServiceValue(file.document, "override", on ? "yes" : "no");
            return EditOutcome::kChanged;
        });
        if (result == 0) {
            Journal("override", name, on ? "on" : "off");
        }
        return result;
    });
}

}  // extern "C"
