// The row of a hand-off between two agents ("handoff-<index>"): the kind
// (a context handoff, or a model switch within one agent), the agent it
// came from, an arrow and the agent it went to in that agent's colour,
// between two rules. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>

namespace mirvane::desktop {

QWidget* handoff_row(const RowBuild& b, size_t index, const core::HandoffItem& handoff, QWidget* parent);

}  // namespace mirvane::desktop
