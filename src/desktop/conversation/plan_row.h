// The card of an agent's plan: "Plan · {done}/{total}" and one line per
// entry, a ticked circle and struck text when it is completed, a dot in the
// link colour while in progress, else an empty circle; each entry's icon is
// "plan-entry-icon-<index * 64 + entry>". UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"

#include <QWidget>

#include <cstddef>

namespace mirvane::desktop {

QWidget* plan_row(const RowBuild& b, size_t index, const core::PlanItem& plan, QWidget* parent);

}  // namespace mirvane::desktop
