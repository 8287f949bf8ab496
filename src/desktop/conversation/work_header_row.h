// The header of a settled turn's folded work, "Worked for 1m 4s" with its
// chevron; a click opens or closes the work. UI thread only.
#pragma once

#include "desktop/conversation/row_build.h"
#include "desktop/conversation/transcript_turns.h"

#include <QWidget>

#include <functional>

namespace mirvane::desktop {

// Named "worked-<first work item>"; `ground` is the widget under its
// picture (the list's viewport), `toggle` runs on a click.
QWidget* work_header_row(const RowBuild& b, const TranscriptTurn& turn, bool open, QWidget* ground,
                         std::function<void()> toggle, QWidget* parent);

}  // namespace mirvane::desktop
