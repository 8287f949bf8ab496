// The usage panel's painted pieces: the quota ring, the activity chart, the
// token-mix bar and a breakdown row's bar. Each widget holds the figures of
// its last update and paints the shapes of usage_geometry over its rect.
#pragma once

#include "core/model/themes/themes.h"
#include "desktop/usage/usage_geometry.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

#include <vector>

namespace mirvane::desktop {

QColor usage_qcolor(const core::Color& c, double opacity = 1.0);
// A rect with its own radius per corner.
void usage_fill_round_rect(QPainter& p, const UsageRoundRect& r, const QColor& color);
void usage_stroke_polyline(QPainter& p, const std::vector<UsagePoint>& points, double width, const QColor& color);

class QuotaRingWidget : public QWidget {
 public:
  explicit QuotaRingWidget(QWidget* parent = nullptr);
  void set_ring(double filled, bool show_marker, double marker, QColor fill, QColor track, QColor dot);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double filled_ = 0, marker_ = 0;
  bool show_marker_ = false;
  QColor fill_, track_, dot_;
};

class ActivityChartWidget : public QWidget {
 public:
  explicit ActivityChartWidget(QWidget* parent = nullptr);
  void set_chart(std::vector<std::vector<double>> values, std::vector<std::vector<QColor>> colors, double maximum,
                 QColor grid, QColor empty);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<QColor>> colors_;
  double maximum_ = 0;
  QColor grid_, empty_;
};

// The token-mix bar, or a breakdown row's bar (track plus one fill).
class ShareBarWidget : public QWidget {
 public:
  ShareBarWidget(bool breakdown, QWidget* parent = nullptr);
  void set_mix(std::vector<float> shares, std::vector<QColor> colors, QColor track);
  void set_fraction(double fraction, QColor fill, QColor track);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool breakdown_;
  std::vector<float> shares_;
  std::vector<QColor> colors_;
  double fraction_ = 0;
  QColor track_;
};

}  // namespace mirvane::desktop
