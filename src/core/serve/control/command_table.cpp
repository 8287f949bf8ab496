#include "core/serve/control/command_table.h"

#include <algorithm>
#include <array>

namespace mirvane::core {

namespace {

using R = CommandRoute;
using T = ThreadCommand;

// Sorted by name. Joining a device is the user's: a thread's invite, pair
// or accept is asked at the window. Only the user stops the service.
constexpr std::array kCommands{
    CommandRow{"accept", R::pairing, T::ask_user},  CommandRow{"call", R::call, T::open},
    CommandRow{"desktop", R::desktop, T::open},     CommandRow{"devices", R::devices, T::open},
    CommandRow{"fetch", R::transfer, T::open},      CommandRow{"invite", R::pairing, T::ask_user},
    CommandRow{"pair", R::pairing, T::ask_user},    CommandRow{"pair_check", R::pairing, T::open},
    CommandRow{"requests", R::pairing, T::open},    CommandRow{"send", R::transfer, T::open},
    CommandRow{"shutdown", R::shutdown, T::never},
};

using D = DesktopRoute;
using DT = DesktopThreads;
using DRow = DesktopRow;

// The window's exact names, sorted. Open to agent threads: `hello`, the
// reads of the device settings and this computer's terminal service.
constexpr std::array kDesktopExact{
    DRow{"act", D::hub, DT::never},
    DRow{"agents.config_get", D::agent_settings, DT::never},
    DRow{"agents.delete", D::agent_settings, DT::never},
    DRow{"agents.launch_set", D::agent_settings, DT::never},
    DRow{"agents.list", D::agent_settings, DT::never},
    DRow{"agents.models", D::agent_settings, DT::never},
    DRow{"agents.reload_env", D::agent_settings, DT::never},
    DRow{"agents.test", D::agent_settings, DT::never},
    DRow{"backend.open", D::backend, DT::terminal_service},
    DRow{"connectors.copy_local", D::copy_local, DT::never},
    DRow{"defer_restart", D::hub, DT::never},
    DRow{"devices.list", D::device_admin, DT::open},
    DRow{"devices.requests", D::device_admin, DT::open},
    DRow{"devices.ssh_remove", D::ssh_settings, DT::never},
    DRow{"devices.ssh_save", D::ssh_settings, DT::never},
    DRow{"devices.ssh_test", D::ssh_settings, DT::never},
    DRow{"devices.state", D::device_admin, DT::open},
    DRow{"hello", D::hub, DT::open},
    DRow{"snapshot", D::hub, DT::never},
};

// The settings families, after the exact names: every name under the
// prefix is its family's, which answers the names it does not know.
constexpr std::array kDesktopFamilies{
    DRow{"brindlow.", D::brindlow, DT::never},     DRow{"connectors.", D::connectors, DT::never},
    DRow{"devices.", D::device_admin, DT::never},  DRow{"jovix.", D::jovix, DT::never},
    DRow{"zari_bot.", D::zari_bot, DT::never},
};

template <typename Rows>
constexpr bool sorted_and_unique(const Rows& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!(rows[i - 1].name < rows[i].name)) return false;
  return true;
}
static_assert(sorted_and_unique(kCommands), "the command table must stay sorted, each name once");
static_assert(sorted_and_unique(kDesktopExact), "the desktop table must stay sorted, each name once");

}  // namespace

const CommandRow* command_row(std::string_view cmd) {
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), cmd,
                             [](const CommandRow& r, std::string_view c) { return r.name < c; });
  return it != kCommands.end() && it->name == cmd ? &*it : nullptr;
}

const DesktopRow* desktop_row(std::string_view method) {
  auto it = std::lower_bound(kDesktopExact.begin(), kDesktopExact.end(), method,
                             [](const DRow& r, std::string_view m) { return r.name < m; });
  if (it != kDesktopExact.end() && it->name == method) return &*it;
  for (const auto& f : kDesktopFamilies)
    if (method.starts_with(f.name)) return &f;
  return nullptr;
}

bool desktop_open_to_threads(const DesktopRow& row, std::string_view service) {
  switch (row.threads) {
    case DT::open: return true;
    case DT::terminal_service: return service == "mirvane.pty";
    case DT::never: break;
  }
  return false;
}

}  // namespace mirvane::core
