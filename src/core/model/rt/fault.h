// Program faults: misuse that the code can detect but must never survive,
// such as re-entering a state cell from inside one of its own steps.
#pragma once

#include <string_view>

namespace mirvane::core {

// Writes "mirvane: program fault: <what>" to standard error and aborts the
// process. Used instead of undefined behaviour where a contract is broken.
[[noreturn]] void program_fault(std::string_view what);

}  // namespace mirvane::core
