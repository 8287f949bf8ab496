// Wheel scrolling a 10,000-item thread in the conversation view, shown in
// a window of its own on a private X display (Xvfb with openbox), against a
// bare QPlainTextEdit holding the same transcript as plain text in the same
// window. Each notch is a real X wheel event (xdotool click 4 over the
// view, scrolling up from the end); its times run from the moment the
// application takes the event: "first change" to the end of the first paint
// after the scroll position moved, "settled" to the end of the last paint
// before the window stays unpainted for 150 ms. Prints p50 and p99 of each,
// the ratios to the bare edit and the process's resident memory after each
// run. Needs Xvfb, openbox and xdotool; without
// them it says so and measures nothing.
#include "event_loop.h"
#include "long_thread.h"
#include "percentile.h"
#include "resident_memory.h"
#include "xvfb.h"

#include "desktop/conversation/conversation_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

constexpr int kNotches = 60;
constexpr double kQuietMs = 150;
constexpr qint64 kNotchLimitMs = 5000;

// What the application did with one notch: when it took the wheel event and
// when the window's paints after it ended.
class NotchWatch : public QObject {
 public:
  NotchWatch(QWidget* window, QScrollBar* bar) : window_(window), bar_(bar) { clock_.start(); }

  void arm() {
    wheel_at_.reset();
    first_change_at_.reset();
    last_paint_at_.reset();
  }
  double now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  std::optional<double> wheel_at() const { return wheel_at_; }
  std::optional<double> first_change_at() const { return first_change_at_; }
  std::optional<double> last_paint_at() const { return last_paint_at_; }

  bool eventFilter(QObject* object, QEvent* event) override {
    if (!object->isWidgetType() || static_cast<QWidget*>(object)->window() != window_)
      return QObject::eventFilter(object, event);
    if (event->type() == QEvent::Wheel && !wheel_at_) {
      wheel_at_ = now();
      value_before_ = bar_->value();
    } else if (event->type() == QEvent::Paint && wheel_at_) {
      // Queued: runs once this paint, and the frame it belongs to, is done.
      QMetaObject::invokeMethod(
          this,
          [this] {
            last_paint_at_ = now();
            if (!first_change_at_ && bar_->value() != value_before_) first_change_at_ = last_paint_at_;
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(object, event);
  }

 private:
  QWidget* window_;
  QScrollBar* bar_;
  QElapsedTimer clock_;
  int value_before_ = 0;
  std::optional<double> wheel_at_;
  std::optional<double> first_change_at_;
  std::optional<double> last_paint_at_;
};

struct Times {
  std::vector<double> first_change;
  std::vector<double> settled;
};

// Shows `content` (whose scroll bar is `bar`) in a window titled `title`,
// puts the pointer over it and turns the wheel up one notch at a time.
Times wheel(const testing::Xvfb& x, QWidget* content, QScrollBar* bar, const QString& title) {
  Times out;
  QWidget window;
  window.setWindowTitle(title);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  content->setParent(&window);
  layout->addWidget(content);
  window.resize(1400, 900);
  window.show();
  turn_loop_until([&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); },
                  10000);
  // At the end, as a thread opens; a moment for the first layout.
  turn_loop_until([] { return false; }, 500);
  bar->setValue(bar->maximum());
  turn_loop_until([] { return false; }, 500);
  const QPoint centre = content->mapToGlobal(content->rect().center());
  if (!x.tool({"xdotool", "mousemove", "--sync", std::to_string(centre.x()), std::to_string(centre.y())})) {
    std::fprintf(stderr, "xdotool cannot move the pointer\n");
    return out;
  }
  NotchWatch watch(&window, bar);
  qApp->installEventFilter(&watch);
  for (int i = 0; i < kNotches; ++i) {
    watch.arm();
    if (!x.tool({"xdotool", "click", "4"})) break;
    turn_loop_until([&] { return watch.wheel_at().has_value(); }, kNotchLimitMs);
    if (!watch.wheel_at()) continue;
    // Settled: no paint for the quiet time after the last one.
    turn_loop_until(
        [&] {
          const double last = watch.last_paint_at().value_or(*watch.wheel_at());
          return watch.now() - last >= kQuietMs;
        },
        kNotchLimitMs);
    if (watch.first_change_at()) out.first_change.push_back(*watch.first_change_at() - *watch.wheel_at());
    if (watch.last_paint_at()) out.settled.push_back(*watch.last_paint_at() - *watch.wheel_at());
  }
  qApp->removeEventFilter(&watch);
  return out;
}

std::string plain_transcript() {
  std::string text;
  for (const core::ChatItem& item : bench_thread::big_thread().items) {
    if (const auto* m = item.get<core::UserMessage>()) text += m->text + "\n\n";
    if (const auto* a = item.get<core::AssistantItem>()) text += a->text + "\n";
    if (const auto* t = item.get<core::ThinkingItem>()) text += t->text + "\n\n";
    if (const auto* tool = item.get<core::ToolItem>()) text += tool->title + "\n" + tool->output.value_or("") + "\n";
  }
  return text;
}

void print(const char* what, const Times& t) {
  std::printf("%s: %zu notches, first change p50 %.1f ms p99 %.1f ms, settled p50 %.1f ms p99 %.1f ms\n", what,
              t.first_change.size(), percentile(t.first_change, 50), percentile(t.first_change, 99),
              percentile(t.settled, 50), percentile(t.settled, 99));
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && "
                  "command -v openbox >/dev/null 2>&1") != 0) {
    std::printf("wheel scroll: not measured (needs Xvfb, openbox and xdotool)\n");
    return 0;
  }
  testing::Xvfb x;
  if (!x.ok()) {
    std::printf("wheel scroll: not measured (%s)\n", x.error().c_str());
    return 0;
  }
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);

  auto* bare = new QPlainTextEdit;
  bare->setReadOnly(true);
  bare->setPlainText(QString::fromStdString(plain_transcript()));
  const Times plain = wheel(x, bare, bare->verticalScrollBar(), "bare");
  const long bare_rss = resident_kib();

  auto* view = new desktop::ConversationView;
  view->show_thread(bench_thread::big_thread(), desktop::ThreadActivity{});
  const Times ours = wheel(x, view, view->list()->verticalScrollBar(), "conversation");
  const long ours_rss = resident_kib();

  std::printf("platform: %s, %d items\n", qPrintable(QGuiApplication::platformName()), bench_thread::kItems);
  print("conversation view", ours);
  print("bare QPlainTextEdit", plain);
  std::printf("resident memory: %ld KiB after the bare run, %ld KiB after the conversation view's (+%ld KiB)\n",
              bare_rss, ours_rss, ours_rss - bare_rss);
  const double bare_first = percentile(plain.first_change, 50);
  const double bare_settled = percentile(plain.settled, 50);
  if (bare_first > 0)
    std::printf("ratio first change p50 conversation / bare: %.2f\n", percentile(ours.first_change, 50) / bare_first);
  if (bare_settled > 0)
    std::printf("ratio settled p50 conversation / bare: %.2f\n", percentile(ours.settled, 50) / bare_settled);
  return 0;
}
