// The terminal workspace's pages and layouts, stored under the setting
// `terminal_workspace`. The layouts themselves are kept as JSON values
// until the terminal workspace reads them.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <vector>

namespace mirvane::core {

struct TerminalWorkspaceStore {
  uint32_t version = 2;
  std::vector<base::codec::Value> workspaces;

  bool operator==(const TerminalWorkspaceStore&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("TerminalWorkspaceStore", required("version", &TerminalWorkspaceStore::version),
                  required("workspaces", &TerminalWorkspaceStore::workspaces));
  }

  // Through a handle of its own: the stored store, or a new one (version 2,
  // no workspaces) when it is absent, unreadable or the database cannot be
  // opened.
  static TerminalWorkspaceStore load();
  // Through a handle of its own. Fails when the database cannot be opened,
  // refuses the write, or a text is not valid UTF-8.
  base::Status save() const;
};

}  // namespace mirvane::core
