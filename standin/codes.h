// The codes the stand-in's files and the platform share: hook actions,
// service statuses and run keys.
#pragma once

#include <string_view>

namespace tesk::standin {

// ---- Action codes of hooks ---------------------------------------------------

inline constexpr int kActionStart = 1;
inline constexpr int kActionRestart = 2;
inline constexpr int kActionReload = 3;
inline constexpr int kActionStop = 4;
inline constexpr int kActionPause = 5;
inline constexpr int kActionResume = 6;

// The word of an action code ("restart"), or nullptr for an unknown code.
const char *ActionWord(int action);
// The action code of a word, or 0 for an unknown word.
int ActionFromWord(std::string_view word);

// ---- Status codes and run keys -----------------------------------------------

inline constexpr int kStatusUnknown = 0;
inline constexpr int kStatusRunning = 1;
inline constexpr int kStatusStopped = 2;
inline constexpr int kStatusPaused = 8;

inline constexpr int kRunKeyDisabled = 0;
inline constexpr int kRunKeyEnabled = 1;
inline constexpr int kRunKeyHeldPaused = 3;

}  // namespace tesk::standin
