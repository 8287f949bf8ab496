#include "core/serve/control/command_table.h"

#include <algorithm>
#include <array>

namespace mirvane::core {

namespace {

using R = CommandRoute;
using T = ThreadCommand;

// Sorted by name. Joining a device is the user's: a thread's invite, pair
// or accept is asked at the window.
constexpr std::array kCommands{
    CommandRow{"accept", R::pairing, T::ask_user},  CommandRow{"call", R::call, T::open},
    CommandRow{"desktop", R::desktop, T::open},     CommandRow{"devices", R::devices, T::open},
    CommandRow{"fetch", R::transfer, T::open},      CommandRow{"invite", R::pairing, T::ask_user},
    CommandRow{"pair", R::pairing, T::ask_user},    CommandRow{"pair_check", R::pairing, T::open},
    CommandRow{"requests", R::pairing, T::open},    CommandRow{"send", R::transfer, T::open},
};

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kCommands.size(); ++i)
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  return true;
}
static_assert(sorted_and_unique(), "the command table must stay sorted, each name once");

// The desktop methods open to agent threads: `hello`, the reads of the
// device settings and this computer's terminal service; sorted.
constexpr std::array<std::string_view, 5> kDesktopForThreads{"backend.open", "devices.list", "devices.requests",
                                                             "devices.state", "hello"};

}  // namespace

const CommandRow* command_row(std::string_view cmd) {
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), cmd,
                             [](const CommandRow& r, std::string_view c) { return r.name < c; });
  return it != kCommands.end() && it->name == cmd ? &*it : nullptr;
}

bool desktop_open_to_threads(std::string_view method, std::string_view service) {
  if (!std::binary_search(kDesktopForThreads.begin(), kDesktopForThreads.end(), method)) return false;
  return method != "backend.open" || service == "mirvane.pty";
}

}  // namespace mirvane::core
