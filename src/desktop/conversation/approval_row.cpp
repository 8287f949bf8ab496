/*
 * Builds the transcript row for an approval request in one of two forms. A request that already
 * has a decision becomes a single line of icon and text, and the function returns there. An open
 * one becomes a card built top to bottom: question, optional detail box, then buttons. Each button
 * hands the request id and its decision string to the callback in the state; nothing here changes
 * the approval itself, so the answered form appears only when the row is built again from an item
 * that carries a decision.
 */
#include "desktop/conversation/approval_row.h"

#include "desktop/conversation/transcript_widgets.h"
#include "desktop/kit/kit_icons.h"

#include "base/utf8.h"
#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

// The question an open approval asks, the agent's title with its control
// and bidirectional characters shown.
std::string approval_prompt(const core::ApprovalItem& ap) {
  // Surrounding whitespace is ignored: title "ls -la" with detail "ls -la\n" counts as a repeat.
  // The detail box already shows the command then, so the question need not.
  if (ap.detail && base::trim_unicode_space(*ap.detail) == base::trim_unicode_space(ap.title))
    return std::string(core::i18n_translate("Allow running this command?"));
  // Escaped before it goes into the question, so that direction overrides in the title cannot
  // reorder the words around it.
  const std::string title = base::visible_text(ap.title);
  // The empty check must come first, since back() on an empty string is undefined. "Proceed?" is
  // kept as it stands, while "Run tests" becomes "Allow Run tests?".
  if (!title.empty() && title.back() == '?') return title;
  return core::i18n_translate_fmt("Allow {title}?", {{"title", title}});
}

}  // namespace

QWidget* approval_row(const RowBuild& b, const ApprovalRowState& state, size_t index,
                      const core::ApprovalItem& ap, QWidget* parent) {
  if (ap.decision) {
    // Only "deny" counts as denied; any other decision, "allow_session" included, shows as allowed
    // in green.
    const bool denied = *ap.decision == "deny";
    const QColor tone = denied ? QColor(0xdc, 0x26, 0x26) : QColor(0x16, 0xa3, 0x4a);
    return icons_row({row_icon_label(b, "shield-check", tone, nullptr),
                      plain(q(core::i18n_translate(denied ? "Denied" : "Allowed")) + ' ' + q(ap.title), nullptr,
                            false)},
                     parent);
  }
  QWidget* w = card_frame(parent);
  w->setProperty("card", "approval");
  auto* col = new QVBoxLayout(w);
  col->addWidget(icons_row({row_icon_label(b, "shield-question-mark", QColor(0xd9, 0x77, 0x06), nullptr),
                            plain(q(approval_prompt(ap)), nullptr)},
                           w));
  if (ap.detail) {
    // The detail (a command line, a path) in a monospace box on the
    // secondary background, as it will run: a control or bidirectional
    // character (an override that would reorder what follows) shows as
    // its escape, never applied.
    auto* box = new QFrame(w);
    box->setObjectName(id("approval-detail", index));
    // The selector names this one box by its object name, so the background and radius do not
    // spread to the label inside it. The object name must therefore be set before this line reads
    // it.
    box->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:8px;}")
                           .arg(box->objectName(), css_color(theme_color(state.theme, ThemeSlot::SecondaryBackground))));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 6, 8, 6);
    QLabel* text = plain(q(base::visible_text(*ap.detail, true)), box);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    inner->addWidget(text);
    col->addWidget(box);
  }
  auto* buttons = new QHBoxLayout();
  col->addLayout(buttons);
  // One copy of the id shared by the buttons; each click handler below takes its own copy of it.
  const QString request = q(ap.request_id);
  // `decision` is kept as a bare pointer until the click, so pass only string literals or other
  // text that outlives the button. `name` and `label` are used up during the call.
  auto add = [&](const char* name, const char* label, const char* decision, bool primary = false) {
    auto* button = new QPushButton(q(core::i18n_translate(label)), w);
    button->setObjectName(id(name, index));
    button->setProperty("primary", primary);
    if (primary) {
      // Filled with the accent colour; the focus shows as a ring.
      const BuiltTheme& theme = state.theme;
      const QString accent = css_color(theme_color(theme, ThemeSlot::Accent));
      // The placeholders are, in order, text, accent, hover, pressed and focus ring; %2 is used
      // twice, as both fill and border, so the border is invisible until focus.
      button->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %2;"
                                           "border-radius:6px;padding:4px 12px;}"
                                           "QPushButton:hover{background:%3;}QPushButton:pressed{background:%4;}"
                                           "QPushButton:focus{border:2px solid %5;}")
                                .arg(css_color(theme_color(theme, ThemeSlot::TextOnAccent)), accent,
                                     css_color(theme_color(theme, ThemeSlot::AccentHover)),
                                     css_color(theme_color(theme, ThemeSlot::AccentPressed)),
                                     css_color(theme_color(theme, ThemeSlot::Text))));
    }
    // In a dialog, Qt lets Return press an auto-default button; with both flags off, a stray
    // Return cannot answer the request.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (b.take_keys) b.take_keys(button);
    // Copied because `state` is the caller's reference and may be gone by the time the user
    // clicks.
    const auto answer = state.answer;
    QObject::connect(button, &QPushButton::clicked, button, [answer, request, decision] {
      if (answer) answer(request, QString::fromLatin1(decision));
    });
    buttons->addWidget(button);
  };
  add("approve", "Allow", "allow", true);
  // The options decide only whether this middle button exists; Allow and Deny are added whatever
  // the agent lists.
  if (std::find(ap.options.begin(), ap.options.end(), "allow_session") != ap.options.end())
    add("approve-session", "Allow for session", "allow_session");
  add("deny", "Deny", "deny");
  buttons->addStretch();
  return w;
}

}  // namespace mirvane::desktop
