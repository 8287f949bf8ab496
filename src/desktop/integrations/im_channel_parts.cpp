/*
 * Builds the small widgets that IM channel screens are put together from: plain-text labels, logo
 * tiles, status pills and bordered card frames. Each builder makes its widget under the given
 * parent and hands back a bare pointer for the caller to fill or lay out. A logo travels from SVG
 * text through svg_pixmap, which renders it for the screen's pixel density, into a label of fixed
 * size. Colours come from the status tone or from the widget's palette, apart from the fixed brand
 * drawings.
 */
#include "desktop/integrations/im_channel_parts.h"

#include "desktop/kit/desktop_assets.h"
#include "desktop/settings/page_parts.h"

#include "desktop/kit/svg_image.h"

#include <QPainter>
#include <QPixmap>

#include <string>

namespace mirvane::desktop {

namespace {

// A circle in Telegram's blue with a white paper plane.
constexpr char kTelegramLogo[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><circle cx='12' cy='12' r='12' fill='#229ED9'/>"
    "<path fill='#fff' d='M5.4 11.8l11.3-4.4c.5-.2 1 .1.8.9l-1.9 9c-.1.6-.5.8-1 .5l-2.9-2.1-1.4 1.3c-.2.2-.3.3-.6.3"
    "l.2-3 5.4-4.9c.2-.2 0-.3-.3-.1l-6.7 4.2-2.9-.9c-.6-.2-.6-.6.1-.8z'/></svg>";
// Two speech bubbles on WeChat's green.
constexpr char kWeChatLogo[] =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 96 96'><rect width='96' height='96' rx='20' fill='#07C160'/>"
    "<ellipse cx='39' cy='40' rx='24' ry='20' fill='#fff'/><ellipse cx='59' cy='58' rx='20' ry='16' fill='#fff'"
    " stroke='#07C160' stroke-width='3'/><circle cx='31' cy='36' r='3' fill='#07C160'/><circle cx='47' cy='36' r='3'"
    " fill='#07C160'/><circle cx='53' cy='55' r='2.5' fill='#07C160'/><circle cx='65' cy='55' r='2.5' fill='#07C160'/>"
    "</svg>";

}  // namespace

QLabel* plain_line(QWidget* parent, const char* name, bool muted) {
  QLabel* l = line(parent, name, muted);
  // QLabel guesses the format by default, so a name like <b>x</b> would lose its brackets. The
  // format stays set, so text put in later is literal too.
  l->setTextFormat(Qt::PlainText);
  return l;
}

QPixmap svg_pixmap(const std::string& svg, int size, qreal ratio) {
  // Device pixels, cut to a whole number: 18 at ratio 1.5 gives 27, and 18 at 1.25 gives 22.
  const int px = static_cast<int>(size * ratio);
  QPixmap pixmap = QPixmap::fromImage(render_svg(*make_svg_image(svg), QSize(px, px)));
  // Without this the 27 px image would be laid out 27 units wide; with it, it takes up 18 again
  // and stays sharp.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QLabel* channel_logo(QWidget* parent, std::string_view channel, int tile, int logo) {
  auto* label = new QLabel(parent);
  label->setObjectName("channel-logo");
  // A string_view need not end in a null byte, so its length is passed along.
  label->setProperty("channel", QString::fromUtf8(channel.data(), static_cast<int>(channel.size())));
  label->setFixedSize(tile, tile);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("QLabel#channel-logo{border:1px solid palette(mid);border-radius:10px;"
                       "background:palette(base);}");
  std::string svg;
  if (channel == "telegram")
    svg = kTelegramLogo;
  else if (channel == "wechat")
    svg = kWeChatLogo;
  else
    svg = kit_icon_svg("send", "#888888").value_or("");
  // The text is empty only when the kit yields no send icon; the tile then keeps its frame and
  // size without a picture.
  if (!svg.empty()) label->setPixmap(svg_pixmap(svg, logo, label->devicePixelRatioF()));
  return label;
}

QLabel* status_pill(QWidget* parent, const char* name, const ToneText& status) {
  auto* pill = new QLabel(parent);
  pill->setTextFormat(Qt::PlainText);
  pill->setObjectName(name);
  pill->setText(QString("● ") + text(status.text));
  pill->setProperty("tone", tone_name(status.tone));
  // Parsed only to get at the three channels for the faint background: #229ED9 would give
  // rgba(34,158,217,0.12).
  const QColor c(tone_colour(status.tone));
  pill->setStyleSheet(QString("color:%1;background:rgba(%2,%3,%4,0.12);border-radius:8px;padding:0 6px;"
                              "font-weight:500;")
                          .arg(tone_colour(status.tone))
                          .arg(c.red())
                          .arg(c.green())
                          .arg(c.blue()));
  return pill;
}

namespace {

// Painted from the palette it has when drawn: a style sheet would pin the
// palette of its first polish on the card and its children, and a later
// theme would not reach them.
class ImCard : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    // A 1 px pen is centred on its path, so the outline moves in by half a pixel. On a card 100
    // wide it runs from 0.5 to 99.5 and fills the edge pixels; on the bare rectangle half of the
    // line would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

}  // namespace

QFrame* im_card(QWidget* parent, const char* name) {
  auto* card = new ImCard(parent);
  card->setObjectName(name);
  return card;
}

}  // namespace mirvane::desktop
