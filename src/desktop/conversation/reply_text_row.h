// The text of an agent's reply as the transcripts draw it: its Markdown,
// with its code blocks, in the theme of the window the view stands in.
// The thread's transcript and the bot conversation both build their
// reply text rows here. UI thread only.
#pragma once

#include "desktop/kit/code_block_state.h"
#include "desktop/kit/svg_image.h"
#include "desktop/theme/theme_build.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

namespace mirvane::desktop {

// The theme of the window `view` stands in; a view in no themed window
// takes the system theme its palette looks like.
BuiltTheme reply_theme(const QWidget& view);

// What a reply text row draws with and where its links go; the caches are
// the view's and outlive the rows it makes.
struct ReplyTextLook {
  SvgRenderCache* renders = nullptr;
  CodeBlockStates* states = nullptr;
  // The widget whose background lies under the text (the list's viewport);
  // null: the code blocks paint their frames directly.
  QWidget* ground = nullptr;
  std::function<void(const QString&)> on_link;
};

// The row of `markdown` named `element_id` for `view`, its code blocks
// keyed by `key_name` (stable and distinct for each text the view shows).
QWidget* reply_text_row(const QWidget& view, std::string_view markdown, const QString& element_id,
                        std::string_view key_name, const ReplyTextLook& look, QWidget* parent);

}  // namespace mirvane::desktop
