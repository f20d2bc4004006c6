// The sdk platform's volumes and shares, in memory, over the core double's state.
#include <cstring>
#include <string>

#include "double_state.h"

using teskdouble::VolumeState;
using teskdouble::detail::CCall;
using teskdouble::detail::Invocation;
using teskdouble::detail::State;
using teskdouble::detail::Text;

namespace {

// A prefix counts only when it ends at a path boundary: "/volume1" holds "/volume1" and
// "/volume1/a" but not "/volume10".
bool OnVolume(const std::string &path, const std::string &mountPath) {
    if (path.compare(0, mountPath.size(), mountPath) != 0) {
        return false;
    }
    // Indexing is in range here, because the prefix matched and the lengths differ. The last test
    // serves mount paths that end in a slash, such as "/", where the next character is already
    // part of a name.
    return path.size() == mountPath.size() || path[mountPath.size()] == '/' ||
           (!mountPath.empty() && mountPath.back() == '/');
}

// The volume whose mount path is the longest prefix of `path`; -1 for none,
// with the double's error recorded.
int VolumeIndexOf(State &state, const char *path) {
    // Has to come first, as OnVolume takes a std::string, which cannot be built from a null
    // pointer.
    if (path == nullptr) {
        teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS, teskdouble::kDoubleErrorFile,
                                     teskdouble::kDoubleErrorLine);
        return -1;
    }
    int best = -1;
    for (size_t i = 0; i < state.volumes.size(); ++i) {
        const std::string &mountPath = state.volumes[i].mountPath;
        // With volumes at "/volume1" and "/volume1/sub", the path "/volume1/sub/x" picks the
        // second in whichever order they are listed. The comparison is strict, so of two equal
        // mount paths the earlier one stays.
        if (OnVolume(path, mountPath) &&
            (best < 0 ||
             mountPath.size() > state.volumes[static_cast<size_t>(best)].mountPath.size())) {
            best = static_cast<int>(i);
        }
    }
    if (best < 0) {
        teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchVolume);
    }
    return best;
}

// Cuts the text to fit and always terminates it. `size` must be at least 1, since 0 would wrap
// around in the subtraction; the callers pass the sizes of whole array fields.
void CopyInto(char *target, size_t size, const std::string &text) {
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

}  // namespace

// The path is judged before the record, so a path on no volume reports that error even when
// `record` is null. The record is written only on success.
extern "C" int VolumePathParseEx(const char *path, VolumePath *record) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        // Reads the whole record before the behaviour fills it, so a non-null record must be
        // readable in full.
        call.Arg(Text(path)).Arg(teskdouble::detail::BufferText(record, sizeof(VolumePath)));
        call.Begin();
        return call.Run([&] {
            const int index = VolumeIndexOf(state, path);
            if (index < 0) {
                return -1;
            }
            if (record == nullptr) {
                teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS,
                                             teskdouble::kDoubleErrorFile,
                                             teskdouble::kDoubleErrorLine);
                return -1;
            }
            const VolumeState &volume = state.volumes[static_cast<size_t>(index)];
            record->volumeIndex = index;
            CopyInto(record->mountPath, sizeof record->mountPath, volume.mountPath);
            // The remainder keeps its leading slash: "/volume1/a/b" on "/volume1" gives "/a/b",
            // and the mount path itself gives an empty text. On a mount path of "/" the slash
            // belongs to the prefix, so "/a" gives "a".
            CopyInto(record->relativePath, sizeof record->relativePath,
                     std::string(path).substr(volume.mountPath.size()));
            return 0;
        });
    });
}

extern "C" int TESKFSUuidGet(const char *path, char *uuid, int size) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.Arg(Text(path)).Arg(teskdouble::detail::BufferText(uuid, size)).Arg(Text(size));
        // Hands the buffer to the call so that a scripted rule can write its text there; the
        // behaviour below writes to it directly.
        call.TextOutput(uuid, size);
        call.Begin();
        return call.Run([&] {
            const int index = VolumeIndexOf(state, path);
            if (index < 0) {
                return -1;
            }
            const std::string &text = state.volumes[static_cast<size_t>(index)].uuid;
            // Room for the terminator is required: a text of 36 characters needs a size of 37.
            // Unlike a rule's text, which is cut to fit, a short buffer fails and stays untouched.
            // Testing size <= 0 first keeps a negative size from becoming huge in the cast.
            if (uuid == nullptr || size <= 0 || text.size() + 1 > static_cast<size_t>(size)) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrTooLong);
                return -1;
            }
            std::memcpy(uuid, text.c_str(), text.size() + 1);
            return 0;
        });
    });
}

// Takes the exact mount path, not any path on the volume: "/volume1/a" or a trailing slash fails
// where VolumeIndexOf would find "/volume1".
extern "C" int TESKShareEnumByMntPath(SzList **ppList, const char *mntPath) {
    return CCall(__func__, -1, [&](State &state, Invocation &call) {
        call.ListHandleArg(ppList).Arg(Text(mntPath)).ListOutput(ppList);
        call.Begin();
        return call.Run([&] {
            // The order matters: ppList is checked before it is dereferenced.
            if (ppList == nullptr || *ppList == nullptr || mntPath == nullptr) {
                teskdouble::detail::SetError(state, ERR_BAD_PARAMETERS,
                                             teskdouble::kDoubleErrorFile,
                                             teskdouble::kDoubleErrorLine);
                return -1;
            }
            // A list that is not live is recorded as misuse by the caller besides failing the
            // call, and nothing is pushed to it.
            if (teskdouble::detail::LiveRecord(state, *ppList) == nullptr) {
                teskdouble::detail::AddMisuse(
                    state, "TESKShareEnumByMntPath of a list handle that is not live");
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrBadList);
                return -1;
            }
            // Tells an unknown mount path, which is an error, from a known volume without shares,
            // which returns 0 and adds no entries.
            const bool known =
                std::any_of(state.volumes.begin(), state.volumes.end(),
                            [&](const VolumeState &volume) { return volume.mountPath == mntPath; });
            if (!known) {
                teskdouble::detail::SetDoubleError(state, teskdouble::kErrNoSuchVolume);
                return -1;
            }
            for (const auto &share : state.shares) {
                if (share.mountPath == mntPath) {
                    teskdouble::detail::PushEntry(state, ppList, share.name.c_str());
                }
            }
            return 0;
        });
    });
}
