// The row of an agent's approval request. Answered: "Allowed" or "Denied"
// and its title on one line. Open: a card asking "Allow {title}?" (or
// "Allow running this command?" when the detail repeats the title, or the
// title itself when it is a question), the detail, and the buttons
// "approve-<index>" (Allow, filled with the accent colour), "approve-
// session-<index>" (Allow for session, when the agent offers it) and
// "deny-<index>". UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"
#include "desktop/theme/theme_build.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>

namespace mirvane::desktop {

struct ApprovalRowState {
  // The theme the Allow button is filled from.
  BuiltTheme theme;
  // A button's click: the request and the decision ("allow",
  // "allow_session", "deny").
  std::function<void(const QString& request, const QString& decision)> answer;
};

QWidget* approval_row(const RowBuild& b, const ApprovalRowState& state, size_t index,
                      const core::ApprovalItem& approval, QWidget* parent);

}  // namespace mirvane::desktop
