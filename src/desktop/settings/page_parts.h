// Small widget pieces the device pages share: lines, buttons with element
// ids, numbered ids, tone colours and dots, and dropping rebuilt children.
#pragma once

#include "desktop/settings/settings_page_widget.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/settings/ssh_rows.h"

#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>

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

// A flat button that shows the kit's icon "icons/<icon>.svg" in the
// button's text colour, with `tip` as its tooltip.
inline QPushButton* icon_button(QWidget* parent, std::string_view icon, const QString& tip) {
  auto* b = new QPushButton(parent);
  b->setFlat(true);
  b->setToolTip(tip);
  SvgRenderCache renders;
  b->setIcon(QIcon(kit_icon_pixmap(renders, icon, b->palette().color(QPalette::ButtonText), 14,
                                   b->devicePixelRatioF())));
  return b;
}

// Drops the widgets a refresh builds again. They go once control returns
// to the event loop: a click handler may still run inside one of them.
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
