// The row of a group of tool calls folded under its summary ("Ran 3
// commands · 1 failed"): a click on the summary opens or closes it, and an
// open group of a running turn shows its latest calls under "N earlier
// steps". UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace mirvane::desktop {

// What the group row needs of the view beyond `RowBuild`.
struct ToolGroupState {
  const std::vector<core::ChatItem>* items = nullptr;
  // The user's choice for this group, none before one.
  std::optional<bool> chosen;
  // The widget under the headers' pictures (the list's viewport).
  QWidget* ground = nullptr;
  // The user opened (true) or closed the group.
  std::function<void(bool expanded)> choose;
  // The row of one call of the group.
  std::function<QWidget*(size_t index, QWidget* parent)> item;
};

QWidget* tool_group_row(const RowBuild& b, const ToolGroupState& s, const std::vector<size_t>& group, bool running,
                        bool last_entry, QWidget* parent);

}  // namespace mirvane::desktop
