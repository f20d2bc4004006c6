// glob and globfree of the process: scripted patterns answer from the
// double, every other pattern goes to the C library. glob64 and globfree64
// too, which a build with 64-bit file offsets on a 32-bit target calls in
// their place; the journal names both "glob" and "globfree".
#include <dlfcn.h>
#include <glob.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "double_state.h"

using teskdouble::detail::CCall;
using teskdouble::detail::Invocation;
using teskdouble::detail::State;
using teskdouble::detail::Text;

namespace {

using ErrorCallback = int (*)(const char *, int);

// RTLD_NEXT searches the objects loaded after this one, so a forwarded call reaches the C library
// instead of calling the definition below again.
template <typename F>
F NextDefinition(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Fills `result` as glob does, honouring GLOB_DOOFFS; false when out of memory.
template <typename GlobResult>
bool FillScripted(State &state, const std::vector<std::string> &paths, int flags,
                  GlobResult *result) {
    // gl_offs is an input only under GLOB_DOOFFS. Without that flag the caller may have left it
    // unset, so it is not read.
    const size_t offsets = (flags & GLOB_DOOFFS) != 0 ? result->gl_offs : 0;
    // The zeroed block gives both the null slots in front and the null that ends the vector. With
    // 2 offsets and 3 paths it has 6 slots: 0 and 1 null, paths at 2 to 4, null at 5.
    auto **vector = static_cast<char **>(std::calloc(offsets + paths.size() + 1, sizeof(char *)));
    if (vector == nullptr) {
        return false;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        vector[offsets + i] = strdup(paths[i].c_str());
    }
    result->gl_pathc = paths.size();
    result->gl_pathv = vector;
    result->gl_offs = offsets;
    // Globfree recognises a scripted result by this entry, and needs the offset to find the first
    // path.
    state.scriptedGlobVectors.emplace_back(vector, offsets);
    return true;
}

// The template serves glob_t and glob64_t. `realName` must name the C function that takes the same
// struct type, since a forwarded call passes `pglob` on as it is.
template <typename GlobResult>
int ScriptedGlob(const char *realName, const char *pattern, int flags, ErrorCallback errfunc,
                 GlobResult *pglob) {
    return CCall("glob", GLOB_NOSPACE, [&](State &state, Invocation &call) {
        call.Arg(Text(pattern))
            .Arg(Text(flags))
            .Arg(errfunc == nullptr ? teskdouble::kNull : "&errfunc");
        call.Begin();
        return call.Run([&] {
            // A null pattern is never looked up, because a string key cannot be built from it; it
            // takes the forwarding path.
            const auto found =
                pattern == nullptr ? state.globResults.end() : state.globResults.find(pattern);
            if (found == state.globResults.end()) {
                using Real = int (*)(const char *, int, ErrorCallback, GlobResult *);
                return NextDefinition<Real>(realName)(pattern, flags, errfunc, pglob);
            }
            // Nothing is allocated or recorded here, so a no-match result does not count in
            // LiveGlobResults.
            if (found->second.empty()) {
                pglob->gl_pathc = 0;
                pglob->gl_pathv = nullptr;
                return GLOB_NOMATCH;
            }
            return FillScripted(state, found->second, flags, pglob) ? 0 : GLOB_NOSPACE;
        });
    });
}

template <typename GlobResult>
void ScriptedGlobFree(const char *realName, GlobResult *pglob) {
    CCall<int>("globfree", 0, [&](State &state, Invocation &call) {
        call.Arg(pglob == nullptr ? teskdouble::kNull : "&glob_t");
        call.Begin();
        call.RunVoid([&] {
            if (pglob == nullptr) {
                return;
            }
            auto &vectors = state.scriptedGlobVectors;
            // The match is by the address of the vector, so the caller must hand back gl_pathv as
            // it was delivered.
            const auto found =
                std::find_if(vectors.begin(), vectors.end(),
                             [&](const auto &vector) { return vector.first == pglob->gl_pathv; });
            if (found == vectors.end()) {
                NextDefinition<void (*)(GlobResult *)>(realName)(pglob);
                return;
            }
            // The vector is freed before the erase, since `found` no longer refers to it
            // afterwards.
            teskdouble::detail::FreeGlobVector(found->first, found->second);
            vectors.erase(found);
            // A second globfree of the same struct then passes a null vector to the C library, not
            // a freed one.
            pglob->gl_pathv = nullptr;
            pglob->gl_pathc = 0;
        });
        return 0;
    });
}

}  // namespace

extern "C" int glob(const char *pattern, int flags, ErrorCallback errfunc, glob_t *pglob) {
    return ScriptedGlob("glob", pattern, flags, errfunc, pglob);
}

extern "C" void globfree(glob_t *pglob) { ScriptedGlobFree("globfree", pglob); }

extern "C" int glob64(const char *pattern, int flags, ErrorCallback errfunc, glob64_t *pglob) {
    return ScriptedGlob("glob64", pattern, flags, errfunc, pglob);
}

extern "C" void globfree64(glob64_t *pglob) { ScriptedGlobFree("globfree64", pglob); }

namespace teskdouble::detail {

// Starts behind the reserved slots, which are null and would end the walk at once. `offsets` must
// therefore be the value the vector was filled with.
void FreeGlobVector(char **vector, size_t offsets) {
    for (char **path = vector + offsets; *path != nullptr; ++path) {
        std::free(*path);
    }
    std::free(vector);
}

}  // namespace teskdouble::detail
