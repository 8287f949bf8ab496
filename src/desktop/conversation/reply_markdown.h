// A reply's Markdown as widgets: runs of text in MarkdownText views, and
// each fenced code block that stands on its own in the kit's code block
// (language label, copy button, highlighted code). A text without such
// blocks is one MarkdownText. UI thread only.
#pragma once

#include "desktop/kit/code_block.h"

#include <QString>

#include <functional>
#include <string_view>

namespace mirvane::desktop {

// What the code blocks of a view draw with; all owned by the view, which
// outlives the widgets it makes.
struct ReplyMarkdownLook {
  SvgRenderCache* renders = nullptr;
  CodeBlockStates* states = nullptr;
  const BuiltTheme* theme = nullptr;
  // The widget whose background fills everything under the text, with
  // nothing painted between: the code blocks paint their frames from kept
  // pictures on it. Null: they paint directly.
  QWidget* ground = nullptr;
};

// The widget of `markdown` named `element_id`, its code blocks keyed by
// `key_name` (stable and distinct for each text the view shows) and their
// position; links clicked in its text go to `on_link`, as the text wrote them.
QWidget* reply_markdown(std::string_view markdown, const QString& element_id, std::string_view key_name,
                        const ReplyMarkdownLook& look,
                        const std::function<void(const QString&)>& on_link, QWidget* parent);

}  // namespace mirvane::desktop
