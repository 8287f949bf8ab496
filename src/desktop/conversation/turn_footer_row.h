// The footer of a finished turn: its usage (amber when the turn sent its
// whole context again), Copy of its answer (the last reply with text) and
// its time; null when it has none of them. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"
#include "desktop/conversation/transcript_turns.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace mirvane::desktop {

// What the footer needs of the view beyond `RowBuild`.
struct TurnFooterState {
  const std::vector<core::ChatItem>* items = nullptr;
  // The answer whose text was copied last: its Copy shows a check.
  std::optional<size_t> copied;
  // The widget under the buttons' pictures (the list's viewport).
  QWidget* ground = nullptr;
  // Copy of answer `index` was clicked; its text is on the clipboard.
  std::function<void(size_t index)> copy_done;
};

QWidget* turn_footer_row(const RowBuild& b, const TurnFooterState& s, const TranscriptTurn& turn, QWidget* parent);

}  // namespace mirvane::desktop
