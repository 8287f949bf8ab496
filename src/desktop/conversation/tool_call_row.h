// The row of one tool call ("tool-<index>"): its icon, its text (the
// command or what it did, "failed" when it failed) and a spinner while it
// runs. A call with more to show opens on a click (`toggle`) to its code
// and output ("tool-output-<index>", the tail of a long one); a call that
// names one file opens that file. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <functional>

namespace mirvane::desktop {

QWidget* tool_row(const RowBuild& b, size_t index, const core::ToolItem& tool, bool expanded,
                  std::function<void()> toggle, QWidget* parent);

}  // namespace mirvane::desktop
