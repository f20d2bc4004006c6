/*
 * Words the failures by what is known about them: a missing root before the platform's error, that
 * error before the library's return value, and for an interrupted run the number of steps left.
 */
#include "run/failure_messages.h"

#include <filesystem>

#include "output/platform_words.h"
#include "platform/platform_list.h"

namespace teskcli {

std::string UnreadableRegistryMessage(int code) {
    const std::optional<std::string> root = RootFolder();
    std::error_code error;
    // The overload with an error_code reports a file system error without throwing, so a message
    // still comes out.
    if (root && !std::filesystem::exists(*root, error)) {
        return "the service registry cannot be read: the root folder '" + *root +
               "' does not exist; choose another with --root DIR or TESK_ROOT.";
    }
    std::string message = "the service registry cannot be read: " + ErrorWords(code);
    if (root) {
        message += "; the platform looked in the root folder '" + *root +
                   "' (choose another with --root DIR or TESK_ROOT)";
    } else {
        message += "; check that the platform's service registry is in place";
    }
    return message + ".";
}

std::string LibraryFailureMessage(const Command &command, const std::optional<int> &code,
                                  int platformError) {
    std::string message = command.path + " failed: ";
    // The platform's error wins and the returned code is then left out. With no error and a code
    // of 3 the text reads "the library refused the call (it returned 3)".
    if (platformError != 0) {
        message += ErrorWords(platformError) +
                   ". Correct what it names and run the command "
                   "again; --verbose shows the error code";
    } else {
        message += "the library refused the call";
        if (code) {
            message += " (it returned " + std::to_string(*code) + ")";
        }
        message += "; its log lines above say why";
    }
    return message + ".";
}

std::string InterruptedMessage(const ChangeReport &change) {
    // The steps not reached decide the wording; unlike the messages above, this one has no closing
    // full stop.
    const std::size_t left = change.stepsNotReached.size();
    return change.command + " interrupted: " +
           (left == 0 ? std::string("every step was made before it ended")
                      : std::to_string(left) +
                            " step(s) were not made, and no step was left halfway; run the "
                            "command again to finish it");
}

}  // namespace teskcli
