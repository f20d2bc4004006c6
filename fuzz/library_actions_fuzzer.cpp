// The library's actions through the recording double: restart and reload by
// type, pause and resume by type and for all, the add-ons and the switch off
// and on, with every platform answer taken from the input. Each returns 0 or
// -1, gives back every restart lock it took, frees every list it allocated
// and leaves the caller's list as it was.
#include <array>

#include "fuzz_support.h"
#include "platform_world.h"
#include "teskservice.h"

namespace {

using tesk::fuzz::LibraryCall;
using tesk::fuzz::PlatformWorld;

void TypeAction(PlatformWorld &world) {
    const unsigned int mask = world.Mask();
    PlatformWorld::CheckStatus(TESKServiceTypeAction(mask, world.Flag()));
}

void TypeRestart(PlatformWorld &world) {
    PlatformWorld::CheckStatus(TESKServiceTypeRestart(world.Mask()));
}

void TypeReload(PlatformWorld &world) {
    PlatformWorld::CheckStatus(TESKServiceTypeReload(world.Mask()));
}

void TypePauseByReason(PlatformWorld &world) {
    const unsigned int mask = world.Mask();
    PlatformWorld::CheckStatus(TESKServiceTypePauseByReason(mask, world.Word(true)));
}

void TypeResumeByReason(PlatformWorld &world) {
    const unsigned int mask = world.Mask();
    PlatformWorld::CheckStatus(TESKServiceTypeResumeByReason(mask, world.Word(true)));
}

void PauseAllByReason(PlatformWorld &world) {
    const char *reason = world.Word(true);
    const char *setting = world.Word(true);
    PlatformWorld::CheckStatus(TESKServicePauseAllByReason(reason, setting, world.Flag()));
}

void ResumeAllByReason(PlatformWorld &world) {
    PlatformWorld::CheckStatus(TESKServiceResumeAllByReason(world.Word(true)));
}

void ThirdPartyAll(PlatformWorld &world) {
    PlatformWorld::CheckStatus(TESKServiceThirdPartyAll(world.Flag()));
}

void OnOffAll(PlatformWorld &world) {
    PlatformWorld::CheckStatus(TESKServiceOnOffALL(world.Flag()));
}

// The by-type forms take the caller's list by value: it must come back live
// and unchanged.
template <int (*ByType)(int, const char *, SzList *)>
void SwitchByType(PlatformWorld &world) {
    const int flag = world.Flag();
    const char *action = world.Word(true);
    SzList *list = world.CallerList();
    const teskdouble::ListSnapshot before = teskdouble::Platform().Snapshot(list);
    PlatformWorld::CheckStatus(ByType(flag, action, list));
    PlatformWorld::CheckCallerList(before, list);
    FUZZ_CHECK(teskdouble::Platform().Entries(list) == before.entries);
}

constexpr std::array<LibraryCall, 11> kCalls = {
    TypeAction,
    TypeRestart,
    TypeReload,
    TypePauseByReason,
    TypeResumeByReason,
    PauseAllByReason,
    ResumeAllByReason,
    ThirdPartyAll,
    OnOffAll,
    SwitchByType<TESKServiceThirdPartyAllByType>,
    SwitchByType<TESKServiceOnOffALLByType>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    return tesk::fuzz::RunLibraryCalls(data, size, kCalls);
}
