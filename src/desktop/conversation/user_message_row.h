// The row of a user message: the divider above it (the day or the gap
// since the last message), the marker of the scheduled task that sent it,
// its pictures and its bubble, with Copy and Resend shown while the
// pointer is over the row. UI thread only.
#pragma once

#include "core/model/threads/thread.h"
#include "desktop/conversation/row_build.h"
#include "desktop/theme/theme_build.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// What the row needs of the view beyond `RowBuild`.
struct UserMessageState {
  // The message whose text was copied last: its Copy shows a check.
  std::optional<size_t> copied;
  // The title of a scheduled task; none for a task that is gone.
  std::function<std::optional<std::string>(const std::string& task)> task_title;
  // Copy of message `index` was clicked; its text is on the clipboard.
  std::function<void(size_t index)> copy_done;
  // Resend: the message's text and pictures for the composer.
  std::function<void(const QString& text, const QStringList& files)> resend;
  // The task marker was clicked (`device` empty for this computer).
  std::function<void(const QString& task, const QString& device)> open_task;
};

QWidget* user_message_row(const RowBuild& b, const UserMessageState& s, size_t index, const core::UserMessage& m,
                          QWidget* parent);
// A label between two rules across the row, named `name`.
QWidget* turn_divider_row(const QString& label, const BuiltTheme& theme, const QString& name, QWidget* parent);

}  // namespace mirvane::desktop
