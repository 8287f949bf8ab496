/*
 * Reports the fault before aborting, because std::abort runs no destructors or exit handlers.
 */
#include "core/model/rt/fault.h"

#include "base/diag.h"

#include <cstdlib>
#include <string>

namespace mirvane::core {

void program_fault(std::string_view what) {
  std::string text = "program fault: ";
  text.append(what);
  base::diag(text);
  std::abort();
}

}  // namespace mirvane::core
