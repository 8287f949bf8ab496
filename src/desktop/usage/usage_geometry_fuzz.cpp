// libFuzzer target: the shapes of the usage panel's painted pieces from any
// figures. Bytes become bounds, fractions, bar values and shares (NaN,
// infinities and negatives included). Whatever comes in, the ring keeps its
// segment counts and radius floor, the chart's segments stay inside the plot
// and stack upwards, the mix bar and the breakdown bar keep their minimum
// widths, and the chart maximum is a step of the scale at or above the data.
#include "desktop/usage/usage_geometry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace mirvane::desktop;

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double number() {
    // One tag byte: small numbers, a few special values or raw bits.
    switch (byte() % 8) {
      case 0: return static_cast<double>(byte()) / 4.0;
      case 1: return -static_cast<double>(byte());
      case 2: return std::nan("");
      case 3: return INFINITY;
      case 4: return static_cast<double>(byte()) * 1e6;
      case 5: return static_cast<double>(byte()) / 255.0;
      default: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool finite(const UsageBox& b) {
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.w) && std::isfinite(b.h);
}

// Bounds of sane sizes, as a layout gives them.
UsageBox box(Input& in) {
  return {static_cast<double>(in.byte()), static_cast<double>(in.byte()), static_cast<double>(in.byte() * 4),
          static_cast<double>(in.byte())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);

  const UsageBox ring_box = box(in);
  const double filled = in.number(), marker = in.number();
  const UsageRingShape ring = usage_quota_ring(ring_box, filled, in.byte() & 1, marker);
  if (ring.radius < 4.0) __builtin_trap();
  if (ring.track.size() != kRingSegments + 1) __builtin_trap();
  if (!ring.arc.empty()) {
    if (ring.arc_segments < 8 || ring.arc_segments > kRingSegments) __builtin_trap();
    if (ring.arc.size() != ring.arc_segments + 1 || ring.caps.size() != 2) __builtin_trap();
  } else if (!ring.caps.empty()) {
    __builtin_trap();
  }
  for (const auto& p : ring.arc)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) __builtin_trap();

  // The chart's bars hold positive finite values, as the figures give them.
  const UsageBox chart_box = box(in);
  std::vector<UsageBar> bars(in.byte() % 100);
  double data_max = 0;
  for (auto& bar : bars) {
    bar.resize(in.byte() % 6);
    double sum = 0;
    for (auto& v : bar) {
      double x = std::fabs(in.number());
      v = std::isfinite(x) && x > 0 ? x : 1.0;
      sum += v;
    }
    data_max = std::max(data_max, sum);
  }
  const double maximum = usage_chart_maximum(data_max, in.byte() & 1);
  if (!(maximum > 0)) __builtin_trap();
  if (std::isfinite(data_max) && data_max > 0 && std::isfinite(maximum) && maximum < data_max) __builtin_trap();
  const UsageChartShape chart = usage_activity_chart(chart_box, bars, maximum);
  if (chart.grid.size() != 3) __builtin_trap();
  const double top = chart.grid[0], base = chart.grid[2];
  for (const auto& bar : chart.bars) {
    double below = base;
    for (const auto& seg : bar) {
      if (!finite(seg.box) || seg.box.h < 2.0 - 1e-9) __builtin_trap();
      if (seg.box.y + seg.box.h > below + 1e-9) __builtin_trap();
      if (seg.box.y + seg.box.h <= top) __builtin_trap();
      if (seg.box.w < 2.5 || seg.box.w > 34) __builtin_trap();
      below = seg.box.y;
    }
  }
  for (const auto& stub : chart.stubs)
    if (stub.box.h != 3 || stub.box.y + stub.box.h != base) __builtin_trap();

  const UsageBox mix_box = box(in);
  std::vector<float> shares(in.byte() % 4);
  for (auto& s : shares) s = static_cast<float>(in.byte()) / 255.0f;
  const auto mix = usage_mix_bar(mix_box, shares);
  if (mix.size() != std::max<size_t>(shares.size(), 1)) __builtin_trap();
  for (const auto& seg : mix)
    if (!(seg.box.w >= 3.0) && !shares.empty()) __builtin_trap();

  const UsageBox bar_box = box(in);
  const auto bar = usage_breakdown_bar(bar_box, in.number());
  if (bar.size() != 2 || bar[1].box.w < 4.0 || bar[1].box.w > std::max(bar_box.w, 4.0)) __builtin_trap();
  if (!std::isfinite(bar[1].box.w)) __builtin_trap();
  return 0;
}
