// The chart and map cards: the card's picture as a PNG rendered and decoded
// off the UI thread (a placeholder until it is ready), with the chart's axis labels
// and legend or the map's first markers below.

#include "core/model/i18n/i18n.h"
#include "core/model/ui_cards/chart_svg.h"
#include "core/model/ui_cards/map_svg.h"
#include "core/model/white_space.h"
#include "desktop/cards/views/card_parts.h"
#include "desktop/cards/views/card_view_types.h"
#include "desktop/kit/banded_paint.h"
#include "desktop/kit/kit_icons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QImage>

namespace mirvane::desktop {

namespace {

// Builds the chart and map cards as a framed column: title, subtitle and open button, then the
// picture, then axis labels with a legend or clickable marker rows. Each refresh() rebuilds the
// widgets and calls add_picture, which takes the SVG from the derived class's make_svg, asks the
// shared picture table for its PNG, and adds a placeholder, a PictureBox or nothing according to
// the state that comes back. While the state is pending, picture_arrived() tells whether a further
// refresh would find something new. The SVG text and the decoded image stay in the view between
// refreshes, so a rebuild under the same theme can reuse them.
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// Passed to both get() and find(): the two calls must name the same scale, or picture_arrived()
// would ask about a different picture from the one add_picture requested.
constexpr float kPictureScale = 2.0f;
// Shared by the placeholder and PictureBox, so the card keeps its height when the picture replaces
// the placeholder.
constexpr int kPictureHeight = 210;

// The picture in a box of full width and 210 px: fitted inside (chart) or
// covering it (map), with rounded corners. The fitted picture is kept at
// the box's size while the box is shown: a scrolled transcript paints the
// box again every frame, and scaling the picture smoothly each time is
// split by the paint engine across threads.
class PictureBox : public QWidget {
 public:
  PictureBox(QImage image, bool cover, QWidget* parent)
      : QWidget(parent), image_(std::move(image)), cover_(cover) {
    setObjectName(QStringLiteral("card-picture"));
    setFixedHeight(kPictureHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    const qreal dpr = devicePixelRatioF();
    // The cached copy holds device pixels, so it is stale when either the box or the screen's
    // pixel ratio changes. A 300 by 210 box at ratio 2 needs a 600 by 420 image.
    if (fitted_.isNull() || fitted_.size() != size() * dpr || fitted_.devicePixelRatio() != dpr) {
      fitted_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
      // Set before the painter opens, so that draw_fitted can work in the widget's own coordinates
      // and still fill every device pixel.
      fitted_.setDevicePixelRatio(dpr);
      // A new QImage has undefined contents, and the rounded clip and a chart's side margins leave
      // pixels that draw_fitted does not touch.
      fitted_.fill(Qt::transparent);
      QPainter p(&fitted_);
      draw_fitted(p);
    }
    // In bands: a picture of more rows would have the paint engine wake
    // its threads each frame.
    QPainter p(this);
    draw_image_in_bands(p, QPoint(0, 0), fitted_);
  }

  // Gives the box-sized copy back while the card is out of sight. The null image makes the next
  // paint build it again from image_.
  void hideEvent(QHideEvent*) override { fitted_ = QImage(); }

 private:
  void draw_fitted(QPainter& p) const {
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 7, 7);
    p.setClipPath(clip);
    // For an 800 by 400 image in a 400 by 210 box, a chart is scaled to 400 by 200 and a map to
    // 420 by 210, the smallest size that leaves no gap.
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(QWidget::size()), cover_ ? Qt::KeepAspectRatioByExpanding
                                                                                  : Qt::KeepAspectRatio);
    // Centres the scaled picture. In the example above the chart starts 5 px down, while the map
    // starts at x = -10 and the clip cuts 10 px from each side.
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    p.drawImage(target, image_, QRectF(image_.rect()));
  }

  QImage image_;
  bool cover_;
  QImage fitted_;  // the fitted picture at the box's size, while shown
};

// Shared by both cards: the picture of the card's SVG in the theme's
// light or dark colours.
class PictureView : public CardView {
 public:
  // Only stores the card. The SVG has to wait for refresh(), because make_svg is pure virtual here
  // and cannot be called while the base class is being constructed.
  PictureView(CardViews& views, CardKey key, core::UiCard card, std::string content, QWidget* parent)
      : CardView(views, std::move(content), parent), key_(std::move(key)), card_(std::move(card)) {}

  bool shows_picture() const override { return true; }

  // True only when the last refresh drew a placeholder and the table no longer reports that
  // picture as pending. A failed picture counts as arrived, as does an entry that find() no longer
  // returns, so the card is not left waiting for either. After a refresh that drew the image or
  // dropped the block, waiting_ is false and so is the answer.
  bool picture_arrived() const override {
    if (!waiting_ || !svg_) return false;
    const auto now = views_.pictures().find(*svg_, kPictureScale);
    return !now || now->state != CardPictures::State::pending;
  }

 protected:
  // Must build the text from the card and the `dark` flag alone: add_picture keeps the result and
  // calls again only when that flag changes.
  virtual std::string make_svg(bool dark) const = 0;

  // The picture block: the image, a placeholder while it renders, or
  // nothing when it cannot be made.
  void add_picture(QVBoxLayout* body, QWidget* parent, bool cover, int padding_bottom) {
    const bool dark = views_.theme().dark;
    // The text is the key for the picture table, so it is kept for picture_arrived() to look up
    // later. Switching between light and dark replaces it and thereby asks for another picture.
    if (!svg_ || svg_dark_ != dark) {
      svg_ = make_svg(dark);
      svg_dark_ = dark;
    }
    const CardPictures::Picture picture = views_.pictures().get(*svg_, kPictureScale);
    // Recorded before the early return below, so a failed picture also ends the waiting.
    waiting_ = picture.state == CardPictures::State::pending;
    if (picture.state == CardPictures::State::failed) return;
    auto* block = new QWidget(parent);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(8, 8, 8, padding_bottom);
    if (picture.state == CardPictures::State::pending) {
      auto* placeholder = new QFrame(block);
      placeholder->setObjectName(QStringLiteral("card-picture-pending"));
      placeholder->setFixedHeight(kPictureHeight);
      placeholder->setStyleSheet(QStringLiteral("QFrame#card-picture-pending{background:%1;border-radius:7px;}")
                                     .arg(card_css(views_.theme(), CardRole::card_background, 0.45)));
      col->addWidget(placeholder);
    } else {
      // image_ outlives the PictureBox that each refresh replaces, so the same path is not decoded
      // again. A null image is tried again on the next refresh; until then its box keeps the
      // height and paints nothing.
      if (image_path_ != picture.path || image_.isNull()) {
        // Decoded on the pool; read here only once the table let the
        // decoded picture go.
        image_ = picture.decoded ? picture.decoded->image : QImage(QString::fromStdString(picture.path.string()));
        image_path_ = picture.path;
      }
      // QImage shares its pixels between copies, so handing image_ to the box costs no second
      // picture in memory.
      col->addWidget(new PictureBox(image_, cover, block));
    }
    body->addWidget(block);
  }

  // `title` is captured by value because the caller's string is local to its refresh() and gone by
  // the time of a click. The host's callback is looked up at the click, and an unset one makes the
  // button do nothing.
  QPushButton* open_button(const char* name, const char* label, ButtonLook look, const std::string& title,
                           QWidget* parent) {
    QPushButton* b = card_button(views_.kit(), views_.theme(), name, card_number(key_), card_tr(label),
                                 "external-link", look, parent);
    QObject::connect(b, &QPushButton::clicked, this, [this, title] {
      if (views_.host().open_card) views_.host().open_card(card_, title, key_.thread);
    });
    return b;
  }

  CardKey key_;
  core::UiCard card_;

 private:
  // Empty until the first add_picture, which is why picture_arrived() tests it before looking
  // anything up.
  std::optional<std::string> svg_;
  bool svg_dark_ = false;
  // Whether the picture drawn last was still pending.
  bool waiting_ = false;
  // The path image_ was read for. It changes together with image_, and a different path from the
  // table means that the image must be replaced.
  std::filesystem::path image_path_;
  QImage image_;
};

class ChartView : public PictureView {
 public:
  using PictureView::PictureView;

  void refresh() override {
    // The result of get() is dereferenced directly, so this view may be built only for a card that
    // holds chart data. MapView has the same condition for map data.
    const core::ChartCardData& chart = *card_.get<core::ChartCardData>();
    QWidget* body = fresh_body({});
    const BuiltTheme& theme = views_.theme();
    setObjectName(card_object_name("chart-card", card_number(key_)));
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    DataCardFrame frame = data_card_frame(theme, body);
    outer->addWidget(frame.card);
    // The fallback is settled once here, so the heading and the title handed to open_card agree.
    const std::string title = blank(chart.title) ? std::string(core::i18n_translate("Chart")) : chart.title;
    QLabel* t = card_label(theme, qstr(title), kRem, 500, CardRole::foreground, frame.card);
    t->setObjectName(QStringLiteral("chart-title"));
    frame.titles->addWidget(t);
    if (!blank(chart.subtitle))
      frame.titles->addWidget(card_label(theme, qstr(chart.subtitle), kTiny, 400, CardRole::muted_foreground, frame.card));
    frame.buttons->addWidget(open_button("chart-open", "Interactive View", ButtonLook::outline, title, frame.card));
    // A chart is fitted whole, since cropping would cut off data. It has no bottom padding because
    // the axis labels belong directly beneath it.
    add_picture(frame.body, frame.card, false, 0);
    if (!chart.labels.empty()) {
      auto* row = new QHBoxLayout();
      row->setContentsMargins(16, 0, 16, 8);
      row->setSpacing(4);
      const auto labels = thin_axis_labels(chart.labels);
      for (std::size_t i = 0; i < labels.size(); ++i) {
        // A stretch goes between labels and not around them: three labels give label, stretch,
        // label, stretch, label, so the first sits at the left margin and the last at the right.
        if (i > 0) row->addStretch(1);
        QLabel* l = card_label(theme, qstr(labels[i]), kTiny, 400, CardRole::muted_foreground, frame.card);
        l->setWordWrap(false);
        l->setObjectName(QStringLiteral("chart-axis-label"));
        row->addWidget(l);
      }
      frame.body->addLayout(row);
    }
    if (!chart.series.empty()) {
      auto* legend = new QHBoxLayout();
      legend->setContentsMargins(12, 0, 12, 8);
      legend->setSpacing(12);
      const auto entries = chart_legend(chart);
      for (std::size_t k = 0; k < entries.size(); ++k) {
        auto* dot = new QFrame(frame.card);
        dot->setObjectName(QStringLiteral("chart-legend-dot-%1").arg(k));
        dot->setFixedSize(8, 8);
        QColor colour(qstr(entries[k].colour));
        // A colour string that QColor cannot parse falls back to the theme's accent, so the entry
        // still gets a visible dot.
        if (!colour.isValid()) colour = card_color(theme, CardRole::accent);
        // The rule selects the dot by its own object name, which therefore has to be set first. A
        // radius of 4 on an 8 px square makes a circle.
        dot->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border-radius:4px;}")
                               .arg(dot->objectName(), css_color(colour)));
        legend->addWidget(dot);
        QLabel* text = card_label(theme, qstr(entries[k].text), kTiny, 400, CardRole::muted_foreground, frame.card);
        text->setObjectName(QStringLiteral("chart-legend-%1").arg(k));
        text->setWordWrap(false);
        legend->addWidget(text);
      }
      // Takes up the spare width, so the entries stay together at the left.
      legend->addStretch(1);
      frame.body->addLayout(legend);
    }
  }

 protected:
  std::string make_svg(bool dark) const override {
    return core::chart_card_svg(*card_.get<core::ChartCardData>(), dark);
  }
};

class MapView : public PictureView {
 public:
  using PictureView::PictureView;

  void refresh() override {
    const core::MapCardData& map = *card_.get<core::MapCardData>();
    QWidget* body = fresh_body({});
    const BuiltTheme& theme = views_.theme();
    KitContext& kit = views_.kit();
    const std::uint64_t n = card_number(key_);
    setObjectName(card_object_name("map-card", n));
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 8, 0, 0);
    DataCardFrame frame = data_card_frame(theme, body);
    outer->addWidget(frame.card);
    const std::string title = blank(map.title) ? std::string(core::i18n_translate("Map")) : map.title;
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(8);
    title_row->addWidget(card_icon(kit, theme, "globe", 16, CardRole::accent, frame.card));
    QLabel* t = card_label(theme, qstr(title), kRem, 500, CardRole::foreground, frame.card);
    t->setObjectName(QStringLiteral("map-title"));
    title_row->addWidget(t, 1);
    frame.titles->addLayout(title_row);
    if (!blank(map.subtitle))
      frame.titles->addWidget(card_label(theme, qstr(map.subtitle), kTiny, 400, CardRole::muted_foreground, frame.card));
    frame.buttons->addWidget(open_button("map-open", "Interactive Map", ButtonLook::primary, title, frame.card));
    // A map fills the whole box and may lose its edges. The 8 px below separate it from the marker
    // list.
    add_picture(frame.body, frame.card, true, 8);
    const auto rows = map_marker_rows(map, views_.map_page());
    if (!rows.empty()) {
      auto* list = new QVBoxLayout();
      list->setContentsMargins(12, 0, 12, 8);
      list->setSpacing(4);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const MarkerRow& m = rows[i];
        auto* row = new QPushButton(frame.card);
        // Gives rows of different cards different numbers while a card has at most 16 rows: card
        // 3, row 2 becomes 3 * 16 + 2 = 50.
        row->setObjectName(card_object_name("map-marker", n * 16 + i));
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        // The button has no text of its own, only child labels, so assistive technology needs the
        // name set here.
        row->setAccessibleName(qstr(m.name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 5, 8, 5);
        line->setSpacing(8);
        QLabel* badge = card_label(theme, qstr(m.number), kTiny, 600, CardRole::accent, row);
        badge->setObjectName(QStringLiteral("map-marker-badge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(18, 18);
        badge->setStyleSheet(QStringLiteral("QLabel#map-marker-badge{background:%1;border-radius:9px;}")
                                 .arg(card_css(theme, CardRole::accent, 0.16)));
        line->addWidget(badge);
        QLabel* name = card_label(theme, qstr(m.name), kSmall, 400, CardRole::foreground, row);
        name->setObjectName(QStringLiteral("map-marker-name"));
        line->addWidget(name);
        // Either the description or an empty stretch takes the spare width, which keeps the
        // position at the right edge in both cases.
        if (!m.description.empty()) {
          QLabel* d = card_label(theme, qstr(m.description), kTiny, 400, CardRole::muted_foreground, row);
          d->setWordWrap(false);
          line->addWidget(d, 1);
        } else {
          line->addStretch(1);
        }
        QLabel* position = card_label(theme, qstr(m.position), kTiny, 400, CardRole::muted_foreground, row);
        position->setObjectName(QStringLiteral("map-marker-position"));
        position->setWordWrap(false);
        line->addWidget(position);
        // Without this a label could take the mouse press and keep it from the button beneath. It
        // runs after the last label is added so that it reaches them all.
        for (QLabel* l : row->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // QPushButton works out its size from its own text and icon and not from a layout placed
        // inside it, so the row would come out too low without this minimum.
        row->setMinimumHeight(line->sizeHint().height());
        // The link is copied into the handler because `rows` ends with this refresh().
        QObject::connect(row, &QPushButton::clicked, this,
                         [this, link = qstr(m.link)] { views_.open_link(link); });
        list->addWidget(row);
      }
      frame.body->addLayout(list);
    }
  }

 protected:
  std::string make_svg(bool dark) const override { return core::map_card_svg(*card_.get<core::MapCardData>(), dark); }
};

}  // namespace

// The view takes its own copies of the key and card, so the caller's may go away. Its constructor
// adds no widgets; they come with the first refresh().
CardView* make_chart_view(CardViews& views, const CardKey& key, const core::UiCard& card, std::string content,
                          QWidget* parent) {
  return new ChartView(views, key, card, std::move(content), parent);
}

CardView* make_map_view(CardViews& views, const CardKey& key, const core::UiCard& card, std::string content,
                        QWidget* parent) {
  return new MapView(views, key, card, std::move(content), parent);
}

}  // namespace mirvane::desktop
