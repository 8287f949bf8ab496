// What an interrupt (SIGINT, Ctrl-C at a terminal) does to a command that
// waits on something that goes on without it.
#pragma once

#include <string>

namespace mirvane::platform {

// From now on an interrupt writes `note` to standard error, then ends the
// process as an unhandled interrupt does (killed by SIGINT, which a shell
// reports as status 130; no exit handlers run). The text is copied; a
// later call replaces it. Not for programs that need their own interrupt
// handling.
void exit_on_interrupt_with_note(std::string note);

}  // namespace mirvane::platform
