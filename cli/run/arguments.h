// What the tool checks in its arguments before anything reaches the library:
// type names, keywords, and the shape of names and paths. Each check returns
// an empty string for a good argument and a short reason otherwise, so that
// the argument parser can report it as a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "teskservice.h"

namespace teskcli {

// The longest name and path the tool hands on.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;

// One service type of the type table.
struct ServiceType {
    const char *name;
    unsigned int bit;
};

// The seven types in the order of their bits.
extern const ServiceType kServiceTypes[7];

// The type names joined with ", ", for help texts and messages.
std::string TypeNamesText();

// Turns "IP_SENS,APP" or "ip_sens|app" into a type mask. Names are matched
// without regard to letter case; an empty or unknown name fails. On failure
// the mask is 0 and `error` says why.
unsigned int ParseTypeMask(std::string_view text, std::string &error);

// A word that stands for a number of the library's interface.
struct Keyword {
    const char *word;
    int value;
};

inline constexpr Keyword kCategories[] = {
    {"volume", TLIB_SERVICECFG_VOLUME},
    {"share", TLIB_SERVICECFG_SHARE},
};
inline constexpr Keyword kMapKinds[] = {
    {"service", VOLUME_MAP_SERVICE},
    {"package", VOLUME_MAP_PACKAGE},
};
inline constexpr Keyword kDirections[] = {{"start", 1}, {"stop", 0}};
inline constexpr Keyword kSwitchCodes[] = {{"on", SERVICE_ONOFF_ON}, {"off", SERVICE_ONOFF_OFF}};

// Finds a keyword without regard to letter case. On failure `error` names
// the words that are accepted.
std::optional<int> ParseKeyword(std::string_view text, std::span<const Keyword> words,
                                std::string &error);

// The words of a keyword table joined with "|", for help texts.
std::string KeywordsText(std::span<const Keyword> words);

// A name of a service, share, reason, setting group, action or map entry:
// 1 to 255 bytes of UTF-8 text without control characters, "/" or "=",
// neither "." nor "..", and without a blank at either end.
std::string CheckName(const std::string &text);

// An item of the list that the library joins with commas: a name without ",".
std::string CheckListItem(const std::string &text);

// An absolute path of at most 4095 bytes of UTF-8 text without control
// characters and without "." or ".." components.
std::string CheckPath(const std::string &text);

// A volume's mount path: a path without empty components, since the library
// compares it with the registry's mount paths as text ("/mnt/VolumeA/" would
// miss the services that name "/mnt/VolumeA").
std::string CheckMountPath(const std::string &text);

// The length of the UTF-8 sequence that starts at `at`, or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// Two upper-case hexadecimal digits of a byte ("0A").
std::string HexByte(unsigned char byte);

// A short printable form of an argument for messages: printable ASCII as it
// is, other bytes as \xHH, cut after 40 bytes.
std::string Preview(std::string_view text);

}  // namespace teskcli
