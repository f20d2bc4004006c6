/*
 * Ties each attribute predicate of the library to its command name, registry key and help text in
 * one table. The code that builds the commands makes one yes/no command from each row, and the
 * `flags` command walks the same rows to show them together, so a change to a row shows in both
 * places.
 */
#include "commands/questions.h"

#include "teskservice.h"

namespace teskcli {

// Each row gives the command, the key, the function to ask, that function's name and the help, in
// the order of Question's fields. The size is fixed at 11 here and in the header: with a row too
// few the last entry would hold null pointers, and asking it would crash. Row order is also the
// order in which `flags` prints.
const Question kQuestions[11] = {
    {"is-ip-sensitive", "ip_sensitive", TESKServiceIsIPSensitive, "TESKServiceIsIPSensitive",
     "Is the service restarted when the IP address changes? (type IP_SENS)"},
    {"is-mtu-sensitive", "mtu_sensitive", TESKServiceIsMTUSensitive, "TESKServiceIsMTUSensitive",
     "Is the service sensitive to MTU changes? (type MTU_SENS)"},
    {"is-hostname-sensitive", "hostname_sensitive", TESKServiceIsHostnameSensitive,
     "TESKServiceIsHostnameSensitive",
     "Is the service sensitive to host name changes? (type HOSTNAME_SENS)"},
    {"is-file-protocol", "is_file_protocol", TESKServiceIsFileProtocol, "TESKServiceIsFileProtocol",
     "Is the service a file protocol? (type FILE_PROTOCOL)"},
    {"is-app", "is_application", TESKServiceIsApp, "TESKServiceIsApp",
     "Is the service an application? Yes unless it says \"no\" (type APP)"},
    {"is-package", "is_package", TESKServiceIsPackage, "TESKServiceIsPackage",
     "Is the service an add-on package? (type PACKAGE)"},
    {"is-link-sensitive", "link_sensitive", TESKServiceIsLinkSensitive,
     "TESKServiceIsLinkSensitive", "Is the service sensitive to link changes? (type LINK_SENS)"},
    {"is-user-controllable", "user_controllable", TESKServiceIsUserControllable,
     "TESKServiceIsUserControllable", "May a user control the service? Yes unless it says \"no\""},
    {"is-set-stop-on-bootup", "set_stop_on_bootup", TESKServiceIsSetStopOnBootup,
     "TESKServiceIsSetStopOnBootup", "Is the service set to stop on boot-up?"},
    {"skip-bootup-check", "skip_bootup_check", TESKServiceSkipBootupCheck,
     "TESKServiceSkipBootupCheck", "Does the service skip the boot-up check?"},
    {"support-one-click-enable", "support_one_click_enable", TESKServiceSupportOneClickEnable,
     "TESKServiceSupportOneClickEnable", "Does the service support one-click enable?"},
};

}  // namespace teskcli
