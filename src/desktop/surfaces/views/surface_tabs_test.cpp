// The side area's tab strip as the window draws it: tabs named by the file
// or the page they show, cut to their box, and a header whose buttons stay
// whole and clickable however narrow the area gets.
#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/style/window_style.h"
#include "desktop/surfaces/surface_host.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "shots.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A surface with a plain box for a widget and the name its test gives it;
// a new name is told to the host as a browser tells it.
class NamedSurface : public SurfaceView, public SurfaceWidget {
 public:
  explicit NamedSurface(HostEvents events) : events_(std::move(events)), box_(std::make_unique<QLabel>("page")) {}
  QWidget* widget() override { return box_.get(); }
  std::optional<std::string> tab_name() const override { return name_; }
  void rename(std::string name) {
    name_ = std::move(name);
    events_(TabNameChangedRequest{});
  }

 private:
  HostEvents events_;
  std::unique_ptr<QLabel> box_;
  std::optional<std::string> name_;
};

struct Strip {
  KitContext kit;
  BuiltTheme theme;
  std::vector<NamedSurface*> pages;
  std::unique_ptr<SurfaceHost> host;
  std::unique_ptr<SurfaceHostView> view;

  explicit Strip(bool dark = false) : theme(build_theme(dark ? "default-dark" : "daylight", dark, Typography{})) {
    testing::offscreen_app();
    SurfaceFactory f;
    f.create = [this](std::string_view, const SurfaceContext&, HostEvents events) {
      auto made = std::make_unique<NamedSurface>(std::move(events));
      pages.push_back(made.get());
      return made;
    };
    f.preview = [](const std::optional<std::string>&, const fs::path&, HostEvents events) {
      return std::make_unique<NamedSurface>(std::move(events));
    };
    host = std::make_unique<SurfaceHost>(true, std::move(f));
    view = std::make_unique<SurfaceHostView>(*host, kit, theme);
    // As the window shows it: its palette from the same theme.
    view->setPalette(theme_palette(theme));
    view->setAutoFillBackground(true);
    view->resize(640, 300);
    view->show();
    host->set_visible(true);
  }
  ElidedText* title(std::size_t i) const {
    auto* tab = view->findChild<QWidget*>(QString("surface-tab-%1").arg(i));
    return tab ? tab->findChild<ElidedText*>("surface-tab-title") : nullptr;
  }
};

TEST(SurfaceTabs, TabsAreNamedByTheirFileOrPageAndCutToTheirBox) {
 for (const bool dark : {false, true}) {
  SCOPED_TRACE(dark ? "dark" : "light");
  Strip s(dark);
  const std::string long_name = "a-file-name-that-is-far-too-long-for-any-tab-of-the-side-area.md";
  ASSERT_TRUE(s.host->open_preview(std::nullopt, "/project/notes/report.md"));
  ASSERT_TRUE(s.host->open_preview(std::nullopt, "/project/" + long_name));
  ASSERT_TRUE(s.host->open_preview(std::nullopt, "/project/bidi-\u202Egnp.exe.txt"));
  ASSERT_TRUE(s.host->new_tab("terminal").first);
  ASSERT_TRUE(s.host->new_tab("terminal").first);
  ASSERT_EQ(s.host->tabs().size(), 5u);
  EXPECT_EQ(s.title(0)->text(), "report.md");
  EXPECT_EQ(s.title(0)->shown_text(), "report.md");
  EXPECT_EQ(s.title(1)->text().toStdString(), long_name);
  EXPECT_LE(s.title(1)->width(), 160);
  EXPECT_TRUE(s.title(1)->shown_text().endsWith(QChar(0x2026))) << s.title(1)->shown_text().toStdString();
  EXPECT_EQ(s.title(2)->text(), "bidi-\\u202egnp.exe.txt");
  // Tabs without a name of their own keep the numbered label.
  EXPECT_EQ(s.title(3)->text(), "Terminal");
  EXPECT_EQ(s.title(4)->text(), "Terminal 2");

  // A page that names itself renames its tab; the unnamed one after it
  // counts from the first again.
  ASSERT_EQ(s.pages.size(), 2u);
  s.pages[0]->rename("Build dashboard");
  QCoreApplication::processEvents();
  EXPECT_EQ(s.title(3)->text(), "Build dashboard");
  EXPECT_EQ(s.title(4)->text(), "Terminal");
  mirvane::testing::save_shot(s.view.get(), dark ? "surface-tabs-named-dark" : "surface-tabs-named");
 }
}

TEST(SurfaceTabs, TheHeadersButtonsStayWholeAtAnyWidth) {
  Strip s;
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(s.host->open_preview(std::nullopt, "/project/file-number-" + std::to_string(i) + ".txt"));
  for (const int width : {900, 420, 260, 160}) {
    SCOPED_TRACE(width);
    s.view->resize(width, 300);
    QCoreApplication::processEvents();
    // The tabs ask for no width of their own: the area gets as narrow as
    // the window makes it.
    EXPECT_EQ(s.view->width(), width);
    auto* header = s.view->findChild<QWidget*>("surface-header");
    for (const char* id : {"add-surface", "expand-surfaces", "hide-surfaces"}) {
      SCOPED_TRACE(id);
      auto* button = s.view->findChild<QToolButton*>(id);
      ASSERT_TRUE(button);
      const QRect r(button->mapTo(header, QPoint(0, 0)), button->size());
      EXPECT_EQ(r.width(), 28);
      EXPECT_GE(r.left(), 0);
      EXPECT_LE(r.right(), header->width() - 1);
    }
    // Each tab keeps its icon and its name; the strip scrolls instead, and
    // keeps the active tab in view.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(s.title(i)->shown_text(), s.title(i)->text());
    auto* strip = s.view->findChild<QWidget*>("surface-tabs-scroll");
    auto* active = s.view->findChild<QWidget*>("surface-tab-5");
    ASSERT_TRUE(active);
    const QRect seen(active->mapTo(strip ? strip : s.view.get(), QPoint(0, 0)), active->size());
    if (strip && strip->width() >= active->width()) {
      EXPECT_GE(seen.left(), 0);
      EXPECT_LE(seen.right(), strip->width() - 1);
    }
    if (width == 260) mirvane::testing::save_shot(s.view.get(), "surface-tabs-narrow");
  }
  // The buttons work at the narrowest width.
  auto* expand = s.view->findChild<QToolButton*>("expand-surfaces");
  QTest::mouseClick(expand, Qt::LeftButton);
  EXPECT_TRUE(s.host->expanded());
  QTest::mouseClick(s.view->findChild<QToolButton*>("hide-surfaces"), Qt::LeftButton);
  EXPECT_FALSE(s.host->visible());
}

}  // namespace
}  // namespace mirvane::desktop
