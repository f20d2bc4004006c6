// Ctrl-C during a changing run: the first one lets the run end in order
// (the step layer makes no further changing call and names what it left),
// a second one ends the tool at once.
#pragma once

namespace teskcli {

// Installs the handler of SIGINT for the rest of the run.
void WatchInterruptions();

// Whether SIGINT arrived since WatchInterruptions.
bool Interrupted();

}  // namespace teskcli
