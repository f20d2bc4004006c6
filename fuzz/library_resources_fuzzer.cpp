// The library's share and volume calls through the recording double: the
// users of a resource, permit, forbid, remove and rename, and the volume
// maps, with every platform answer taken from the input. Each returns 0 or
// -1 and frees every list it allocated; the users' listing only appends to
// the caller's list.
#include <array>

#include "platform_world.h"
#include "teskservice.h"

namespace {

using tesk::fuzz::LibraryCall;
using tesk::fuzz::PlatformWorld;

void ReverseTraversal(PlatformWorld &world) {
    const char *resource = world.Resource(true);
    const int category = world.Category();
    SzList *out = world.CallerList();
    const teskdouble::ListSnapshot before = teskdouble::Platform().Snapshot(out);
    PlatformWorld::CheckStatus(TESKServiceResourceReverseTraversal(resource, category, &out));
    PlatformWorld::CheckOnlyGrown(before, out);
}

template <int (*Control)(const char *, int)>
void ControlResource(PlatformWorld &world) {
    const char *resource = world.Resource(true);
    PlatformWorld::CheckStatus(Control(resource, world.Category()));
}

void Rename(PlatformWorld &world) {
    const char *from = world.Resource(true);
    const char *to = world.Resource(true);
    PlatformWorld::CheckStatus(TESKServiceResourceRename(from, to, world.Category()));
}

void VolumeRegister(PlatformWorld &world) {
    const char *name = world.Name(true);
    const char *path = world.Resource(true);
    PlatformWorld::CheckStatus(TESKServiceVolumeRegister(name, path, world.Flag()));
}

void VolumeUnregister(PlatformWorld &world) {
    const char *name = world.Name(true);
    PlatformWorld::CheckStatus(TESKServiceVolumeUnregister(name, world.Flag()));
}

constexpr std::array<LibraryCall, 7> kCalls = {
    ReverseTraversal,
    ControlResource<TESKServiceResourcePermit>,
    ControlResource<TESKServiceResourceForbid>,
    ControlResource<TESKServiceResourceRemove>,
    Rename,
    VolumeRegister,
    VolumeUnregister,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return tesk::fuzz::RunLibraryCalls(data, size, kCalls);
}
