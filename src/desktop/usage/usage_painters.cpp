/*
 * Draws the usage shapes with QPainter and hosts them in widgets. A setter stores its figures and
 * calls update(); paintEvent then asks the geometry functions for shapes at the widget's current
 * size, so a resize needs no new figures. The widgets share two primitives, a filled box with four
 * corner radii and a stroked polyline; a circle is a square whose radii are half its side.
 */
#include "desktop/usage/usage_painters.h"

#include <QPainterPath>

#include <algorithm>

namespace mirvane::desktop {

// Opacity scales the colour's own alpha before the clamp: alpha 0.5 with opacity 0.5 gives 0.25,
// and a product above 1 becomes 1.
QColor usage_qcolor(const core::Color& c, double opacity) {
  QColor q;
  q.setRgbF(std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
            static_cast<float>(std::clamp(static_cast<double>(c.a) * opacity, 0.0, 1.0)));
  return q;
}

void usage_fill_round_rect(QPainter& p, const UsageRoundRect& r, const QColor& color) {
  const auto& b = r.box;
  // Half the shorter side is the largest radius at which corners cannot overlap: in a 200 by 6 box
  // a radius of 10 becomes 3. The box must not have a negative side, since std::clamp needs low <=
  // high.
  const double limit = std::min(b.w, b.h) / 2;
  auto rad = [&](double v) { return std::clamp(v, 0.0, limit); };
  const double tl = rad(r.top_left), tr = rad(r.top_right), br = rad(r.bottom_right), bl = rad(r.bottom_left);
  QPainterPath path;
  path.moveTo(b.x + tl, b.y);
  path.lineTo(b.x + b.w - tr, b.y);
  // Qt angles start at 3 o'clock and grow counter-clockwise, so -90 sweeps clockwise, here from
  // the top to the right. With a zero radius the line before already ends on the corner.
  path.arcTo(b.x + b.w - 2 * tr, b.y, 2 * tr, 2 * tr, 90, -90);
  path.lineTo(b.x + b.w, b.y + b.h - br);
  path.arcTo(b.x + b.w - 2 * br, b.y + b.h - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(b.x + bl, b.y + b.h);
  path.arcTo(b.x, b.y + b.h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(b.x, b.y + tl);
  path.arcTo(b.x, b.y, 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  p.fillPath(path, color);
}

void usage_stroke_polyline(QPainter& p, const std::vector<UsagePoint>& points, double width, const QColor& color) {
  if (points.size() < 2) return;
  QPainterPath path;
  path.moveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x, points[i].y);
  QPen pen(color, width);
  // Flat ends stop exactly at the outer points; the ring paints its round ends separately from
  // s.caps.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.strokePath(path, pen);
}

QuotaRingWidget::QuotaRingWidget(QWidget* parent) : QWidget(parent) { setFixedSize(48, 48); }

void QuotaRingWidget::set_ring(double filled, bool show_marker, double marker, QColor fill, QColor track,
                               QColor dot) {
  filled_ = filled;
  show_marker_ = show_marker;
  marker_ = marker;
  fill_ = fill;
  track_ = track;
  dot_ = dot;
  update();
}

void QuotaRingWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  auto s = usage_quota_ring({0, 0, double(width()), double(height())}, filled_, show_marker_, marker_);
  // Paint order matters: the arc covers the track, and the marker comes last so that it stays
  // visible on either.
  usage_stroke_polyline(p, s.track, kRingStroke, track_);
  usage_stroke_polyline(p, s.arc, kRingStroke, fill_);
  const double cap = kRingStroke / 2;
  for (const auto& c : s.caps) usage_fill_round_rect(p, {{c.x - cap, c.y - cap, 2 * cap, 2 * cap}, cap, cap, cap, cap}, fill_);
  if (s.marker)
    usage_fill_round_rect(p, {{s.marker->x - 2.4, s.marker->y - 2.4, 4.8, 4.8}, 2.4, 2.4, 2.4, 2.4}, dot_);
}

ActivityChartWidget::ActivityChartWidget(QWidget* parent) : QWidget(parent) { setFixedHeight(148); }

void ActivityChartWidget::set_chart(std::vector<std::vector<double>> values, std::vector<std::vector<QColor>> colors,
                                    double maximum, QColor grid, QColor empty) {
  values_ = std::move(values);
  colors_ = std::move(colors);
  maximum_ = maximum;
  grid_ = grid;
  empty_ = empty;
  update();
}

void ActivityChartWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  auto s = usage_activity_chart({0, 0, double(width()), double(height())}, values_, maximum_);
  for (double y : s.grid) p.fillRect(QRectF(s.plot_left, y, s.plot_width, 1), grid_);
  // The outer index is the bar and seg.color picks within it, so colors_ needs an entry for each
  // colour index a bar's segments use.
  for (size_t i = 0; i < s.bars.size(); ++i)
    for (const auto& seg : s.bars[i]) usage_fill_round_rect(p, seg, colors_[i][seg.color]);
  for (const auto& stub : s.stubs) usage_fill_round_rect(p, stub, empty_);
}

// The mode is fixed here and paintEvent goes by it alone: set_fraction feeds a breakdown bar,
// set_mix the other kind.
ShareBarWidget::ShareBarWidget(bool breakdown, QWidget* parent) : QWidget(parent), breakdown_(breakdown) {
  setFixedHeight(breakdown ? 5 : 6);
}

void ShareBarWidget::set_mix(std::vector<float> shares, std::vector<QColor> colors, QColor track) {
  shares_ = std::move(shares);
  colors_ = std::move(colors);
  track_ = track;
  update();
}

void ShareBarWidget::set_fraction(double fraction, QColor fill, QColor track) {
  fraction_ = fraction;
  colors_ = {fill};
  track_ = track;
  update();
}

void ShareBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const UsageBox box{0, 0, double(width()), double(height())};
  if (breakdown_) {
    auto rects = usage_breakdown_bar(box, fraction_);
    usage_fill_round_rect(p, rects[0], track_);
    if (!colors_.empty()) usage_fill_round_rect(p, rects[1], colors_[0]);
    return;
  }
  auto rects = usage_mix_bar(box, shares_);
  if (shares_.empty()) {
    usage_fill_round_rect(p, rects[0], track_);
    return;
  }
  // A colour index beyond the list falls back to the track colour.
  for (const auto& r : rects) usage_fill_round_rect(p, r, r.color < colors_.size() ? colors_[r.color] : track_);
}

}  // namespace mirvane::desktop
