// The row of the agent's thinking: "Thought" with its summary while
// folded (the spinner beside it while it streams), its whole text once
// opened; a click on the header opens or folds it. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>
#include <functional>

namespace mirvane::desktop {

// Named "thinking-`index`"; `ground` is the widget under the header's
// picture (the list's viewport), `toggle` runs on a click.
QWidget* thinking_row(const RowBuild& b, size_t index, const core::ThinkingItem& t, bool open, bool live,
                      QWidget* ground, std::function<void()> toggle, QWidget* parent);

}  // namespace mirvane::desktop
