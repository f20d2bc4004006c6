// Service control persisted in the service files: pause, resume, stop, pause
// reasons, lists, run keys and overrides.
#include <algorithm>

#include "registry.h"
#include "standin_internal.h"

namespace {

using namespace tesk::standin;

// The status change of one control action: the hook it runs and the state
// it leaves. A change towards a service doing less (pause, stop) is recorded
// before its hook runs and undone when the hook fails; a resume is recorded
// only once its hook succeeded. So a crash or a failed write may leave a
// service recorded paused or stopped while it runs, never the other way
// round, and a hook whose change the file shows done is not run again.
struct Transition {
    int action;
    int target;
    bool recordFirst;
};

constexpr Transition kPause{kActionPause, kStatusPaused, true};
constexpr Transition kResume{kActionResume, kStatusRunning, false};
constexpr Transition kStop{kActionStop, kStatusStopped, true};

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

// Records the new status when the transition applies; true when it did.
bool RecordTransition(ServiceFile &file, const Transition &transition) {
    if (!Applies(transition, file.record.status)) {
        return false;
    }
    SetServiceValue(file.document, "status", std::to_string(transition.target));
    return true;
}

EditOutcome Outcome(bool changed) {
    return changed ? EditOutcome::kChanged : EditOutcome::kUnchanged;
}

// The hook of a transition recorded first, run only when the status it was
// recorded over called for it.
bool RunHookIfApplied(const ServiceRecord &record, const Transition &transition) {
    return !Applies(transition, record.status) || RunOwnHook(record, transition.action);
}

// The record-first form, with `extra` editing the file beside the status.
int RecordThenRun(const char *name, const Transition &transition,
                  const std::function<bool(ServiceFile &)> &extra) {
    return UpdateServiceBeforeHook(
        name,
        [&](ServiceFile &file) {
            const bool changed = extra(file);
            return Outcome(RecordTransition(file, transition) || changed);
        },
        [&transition](const ServiceRecord &record) {
            return RunHookIfApplied(record, transition);
        });
}

// The record-after form: the hook runs, then its status is recorded.
EditOutcome RunThenRecord(ServiceFile &file, const Transition &transition, bool changed) {
    if (!Applies(transition, file.record.status)) {
        return Outcome(changed);
    }
    if (!RunOwnHook(file.record, transition.action)) {
        return EditOutcome::kFailed;
    }
    RecordTransition(file, transition);
    return EditOutcome::kChanged;
}

int Control(const char *name, const Transition &transition, const char *journalAction) {
    const std::optional<ControlLock> lock = ControlLock::Take(name);
    if (!lock) {
        return -1;
    }
    const int result = transition.recordFirst
                           ? RecordThenRun(name, transition, [](ServiceFile &) { return false; })
                           : UpdateService(name, [&transition](ServiceFile &file) {
                                 return RunThenRecord(file, transition, false);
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
    const std::optional<ControlLock> lock = ControlLock::Take(name);
    if (!lock) {
        return -1;
    }
    const int result = RecordThenRun(name, kPause, [reason](ServiceFile &file) {
        if (Holds(file.record.pauseReasons, reason)) {
            return false;
        }
        std::vector<std::string> reasons = file.record.pauseReasons;
        reasons.emplace_back(reason);
        SetServiceList(file.document, "pause_reason", reasons);
        return true;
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
    const std::optional<ControlLock> lock = ControlLock::Take(name);
    if (!lock) {
        return -1;
    }
    const int result = UpdateService(name, [reason](ServiceFile &file) {
        std::vector<std::string> reasons = file.record.pauseReasons;
        if (std::erase(reasons, reason) == 0) {
            return EditOutcome::kUnchanged;
        }
        SetServiceList(file.document, "pause_reason", reasons);
        if (!reasons.empty()) {
            return EditOutcome::kChanged;
        }
        if (file.record.runKey == kRunKeyHeldPaused) {
            SetServiceValue(file.document, "runkey", std::to_string(kRunKeyEnabled));
        }
        return RunThenRecord(file, kResume, true);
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
        std::vector<std::string> wanted(list->items, list->items + list->count);
        const int result = UpdateService(name, [&](ServiceFile &file) {
            const std::vector<std::string> &current = *file.record.List(category);
            if (current == wanted) {
                return EditOutcome::kUnchanged;
            }
            if (RefuseLostUpdate(name, category, section, current)) {
                return EditOutcome::kFailed;
            }
            SetServiceList(file.document, section, wanted);
            return EditOutcome::kChanged;
        });
        if (result == 0) {
            RememberListRead(name, category, std::move(wanted));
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
