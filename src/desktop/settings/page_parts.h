// Small widget pieces the device pages share: lines, buttons with element
// ids, numbered ids, tone colours and dots, and dropping rebuilt children.
#pragma once

#include "desktop/settings/settings_page_widget.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/settings/ssh_rows.h"

#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mirvane::desktop {

inline QString text(const std::string& s) { return QString::fromStdString(s); }

inline QLabel* line(QWidget* parent, const char* name = nullptr, bool muted = false) {
  auto* l = new QLabel(parent);
  if (name) l->setObjectName(name);
  l->setWordWrap(true);
  if (muted) l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// A button labelled with the translation of `label`.
inline QPushButton* button(QWidget* parent, const char* name, std::string_view label) {
  auto* b = new QPushButton(tr_text(label), parent);
  b->setObjectName(name);
  return b;
}

// A list's header row: `title` in bold taking the room left, then
// `buttons` in order. Returns the row, for the caller's layout.
inline QHBoxLayout* list_header(QLabel* title, std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout();
  QFont f = title->font();
  f.setWeight(QFont::DemiBold);
  title->setFont(f);
  row->addWidget(title, 1);
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

// The element id of the control `name` in row `i`: "name-i".
inline QString named(const char* name, size_t i) { return QString::fromLatin1(name) + "-" + QString::number(i); }

inline const char* tone_colour(Tone tone) {
  switch (tone) {
    case Tone::Success: return "#22a05a";
    case Tone::Warning: return "#d49a1c";
    case Tone::Danger: return "#d0423a";
    case Tone::Muted: break;
  }
  return "rgba(128,128,128,0.9)";
}

inline const char* tone_name(Tone tone) {
  switch (tone) {
    case Tone::Success: return "success";
    case Tone::Warning: return "warning";
    case Tone::Danger: return "danger";
    case Tone::Muted: break;
  }
  return "muted";
}

// A label in the tone's colour; its `tone` property names the tone.
inline void set_tone(QLabel* label, const ToneText& t) {
  label->setText(text(t.text));
  label->setStyleSheet(QString("color:%1;").arg(tone_colour(t.tone)));
  label->setProperty("tone", tone_name(t.tone));
}

// The kit's icon "icons/<icon>.svg", 14 px, in the text colour of `w`'s
// buttons.
inline QIcon kit_icon(QWidget* w, std::string_view icon) {
  SvgRenderCache renders;
  return QIcon(kit_icon_pixmap(renders, icon, w->palette().color(QPalette::ButtonText), 14, w->devicePixelRatioF()));
}

// A flat button that shows the kit's icon "icons/<icon>.svg" in the
// button's text colour, with `tip` as its tooltip.
inline QPushButton* icon_button(QWidget* parent, std::string_view icon, const QString& tip) {
  auto* b = new QPushButton(parent);
  b->setFlat(true);
  b->setToolTip(tip);
  b->setIcon(kit_icon(b, icon));
  return b;
}

// The line a device list shows in place of rows while it has none to show:
// "Loading…", the failure, or `none` for a loaded empty list; muted unless
// it is the failure.
inline QLabel* device_list_line(QWidget* parent, const char* name, const DeviceList& list, const std::string& none) {
  auto* l = line(parent, name, list.state != DeviceList::State::Failed);
  if (list.state == DeviceList::State::NotLoaded)
    l->setText(tr_text("Loading…"));
  else if (list.state == DeviceList::State::Failed)
    l->setText(text(list.failure));
  else
    l->setText(text(none));
  return l;
}

// Under a row, the question `question` with Cancel and Confirm, their ids
// numbered by the row `i`; `cancel` and `confirm` run on their clicks.
inline QWidget* confirm_box(QWidget* parent, size_t i, const QString& question, std::function<void()> cancel,
                            std::function<void()> confirm) {
  auto* box = new QWidget(parent);
  auto* cb = new QVBoxLayout(box);
  cb->setContentsMargins(0, 8, 0, 0);
  cb->setSpacing(8);
  auto* t = line(box, nullptr, true);
  t->setObjectName(named("confirm-text", i));
  t->setText(question);
  cb->addWidget(t);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* no = new QPushButton(tr_text("Cancel"), box);
  no->setObjectName(named("confirm-cancel", i));
  no->setFlat(true);
  auto* ok = new QPushButton(tr_text("Confirm"), box);
  ok->setObjectName(named("confirm-ok", i));
  buttons->addWidget(no);
  buttons->addWidget(ok);
  cb->addLayout(buttons);
  QObject::connect(no, &QPushButton::clicked, box, std::move(cancel));
  QObject::connect(ok, &QPushButton::clicked, box, std::move(confirm));
  return box;
}

// Drops the widgets a refresh builds again. They go once control returns
// to the event loop: a click handler may still run inside one of them.
// A 1 px line between a card's rows in the theme's border colour (a
// sunken frame line would draw the style's light and dark edges instead).
inline QFrame* row_divider(QWidget* parent) {
  auto* sep = new QFrame(parent);
  sep->setObjectName("row-divider");
  sep->setFrameShape(QFrame::NoFrame);
  sep->setFixedHeight(1);
  sep->setAutoFillBackground(true);
  sep->setBackgroundRole(QPalette::Mid);
  return sep;
}

inline void clear_children(QWidget* w) {
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->property("dropped").toBool()) {
      cw->hide();
      cw->setProperty("dropped", true);
      w->layout()->removeWidget(cw);
      cw->deleteLater();
    }
}

}  // namespace mirvane::desktop
