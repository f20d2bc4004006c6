/*
 * Runs a program with up to four string arguments, gathered into a vector for RunProgram, after
 * refusing a null or empty program name.
 */
#include "standin_internal.h"

using tesk::standin::Guarded;

extern "C" int TLIBCExec(const char *prog, const char *arg1, const char *arg2, const char *arg3,
                         const char *arg4) {
    if (prog == nullptr || prog[0] == '\0') {
        return STANDIN_FAIL(ERR_BAD_PARAMETERS);
    }
    return Guarded(-1, [&]() {
        // The arguments end at the first null one.
        std::vector<std::string> arguments;
        for (const char *argument : {arg1, arg2, arg3, arg4}) {
            if (argument == nullptr) {
                break;
            }
            // An empty string still counts as an argument; only null ends the list.
            arguments.emplace_back(argument);
        }
        return tesk::standin::RunProgram(prog, arguments);
    });
}
