/*
 * Builds the strip from labels and icons that are children of one widget, so deleting that widget
 * frees them all. Colours and sizes are read from the view's palette and font once, while the row
 * is built. Three local helpers make the rules, texts and agent icons, and the addWidget calls at
 * the end fix their order from left to right.
 */
#include "desktop/conversation/handoff_row.h"

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/conversation/agent_brand.h"
#include "desktop/conversation/transcript_widgets.h"

#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"

#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <string>

namespace mirvane::desktop {

using namespace transcript_widgets;

// A rule, the hand-off's kind, the agent it came from with its label
// (muted), an arrow and the agent it went to with its label (in that
// agent's brand colour), and a rule.
QWidget* handoff_row(const RowBuild& b, size_t index, const core::HandoffItem& h, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(id("handoff", index));
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(6);
  const QPalette& palette = b.view->palette();
  const QColor muted = palette.color(QPalette::PlaceholderText);
  const QColor line_colour = palette.color(QPalette::Mid);
  // The line is a frame one pixel high, filled through its Window colour. Both rules get stretch 1
  // below, so they share the spare width equally and keep the content centred.
  auto rule = [&] {
    auto* r = new QFrame(w);
    r->setFixedHeight(1);
    r->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    r->setAutoFillBackground(true);
    QPalette p = r->palette();
    p.setColor(QPalette::Window, line_colour);
    r->setPalette(p);
    return r;
  };
  auto text = [&](const std::string& t, const QColor& colour, bool medium, const char* name) {
    QLabel* l = plain(q(base::visible_text(t)), w, false);
    l->setObjectName(id(name, index));
    QPalette p = l->palette();
    // QLabel draws its text with the WindowText role, and the changed palette is a copy, so this
    // recolours one label alone.
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    if (medium) {
      QFont f = l->font();
      f.setWeight(QFont::Medium);
      l->setFont(f);
    }
    return l;
  };
  // Icons grow with the text: a 14 px font gives 16 px icons, while a 10 px font would give 11 and
  // is raised to 12.
  const int px = std::max(12, QFontInfo(b.view->font()).pixelSize() * 8 / 7);
  // Lightness runs from 0 to 255, so the lower half counts as dark.
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  AgentIcons& agents = b.agents();
  auto agent = [&](const std::string& id_text, const char* name) {
    QLabel* l = agent_icon_label(agents, id_text, px, dark, b.view->devicePixelRatioF(), muted, w);
    l->setProperty("agent", q(id_text));
    l->setObjectName(id(name, index));
    return l;
  };
  // The agents' ids decide, not their labels.
  const char* kind = h.from_agent == h.to_agent ? "Model switch" : "Context handoff";
  row->addWidget(rule(), 1);
  row->addWidget(row_icon_label(b, "arrow-left-right", muted, w));
  row->addWidget(text(std::string(core::i18n_translate(kind)), muted, false, "handoff-kind"));
  row->addWidget(agent(h.from_agent, "handoff-from-icon"));
  row->addWidget(text(h.from_label, muted, false, "handoff-from"));
  row->addWidget(row_icon_label(b, "arrow-right", muted, w));
  row->addWidget(agent(h.to_agent, "handoff-to-icon"));
  row->addWidget(text(h.to_label, agent_brand_color(h.to_agent).value_or(muted), true, "handoff-to"));
  row->addWidget(rule(), 1);
  return w;
}

}  // namespace mirvane::desktop
