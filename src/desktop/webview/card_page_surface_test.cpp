// The Interactive GUI surface with a real web view: what a card's page can
// and cannot make the app do.
#include "core/ui_cards/ui_card.h"
#include "desktop/surfaces/views/generative_ui_view.h"
#include "desktop/theme/theme_build.h"
#include "desktop/webview/web_view_testing.h"
#include "shots.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace mirvane::desktop {
namespace {

class CardPageSurfaceTest : public WebViewFixture {
 protected:
  void drop_views() override { surface_.reset(); }

  // Shows `card_json` in a surface answering into thread 9 and waits for
  // its page.
  QWebEngineView* show(const std::string& card_json, bool dark = false) {
    theme_ = build_theme("system", dark, Typography{});
    auto card = core::decode_ui_card(card_json);
    EXPECT_TRUE(card.ok()) << card.error().full();
    if (!card.ok()) return nullptr;
    GenerativeUiDeps deps = qt_generative_ui_deps(theme_, [this](const std::string& url) { opened_.push_back(url); });
    deps.cache_dir = dir_.path() / "ui-cache";
    surface_ = std::make_unique<QtGenerativeUiSurface>(
        9, "Deploy plan", std::move(card).value(), [this](const SurfaceRequest& r) { requests_.push_back(r); },
        std::move(deps), kit_, theme_);
    EXPECT_FALSE(surface_->error()) << *surface_->error();
    QWidget* w = surface_->widget();
    w->setParent(window_.get());
    w->resize(window_->size());
    w->show();
    auto* view = w->findChild<QWebEngineView*>("web-view");
    EXPECT_NE(view, nullptr);
    if (!view || !loaded(view)) return nullptr;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return view;
  }

  std::vector<SendToThreadRequest> sent() const {
    std::vector<SendToThreadRequest> out;
    for (const auto& r : requests_)
      if (const auto* s = std::get_if<SendToThreadRequest>(&r)) out.push_back(*s);
    return out;
  }

  KitContext kit_;
  BuiltTheme theme_;
  std::unique_ptr<QtGenerativeUiSurface> surface_;
  std::vector<SurfaceRequest> requests_;
  std::vector<std::string> opened_;
};

// Three buttons across the top of the page; the page also tries to answer,
// copy and open links on its own as it loads.
constexpr char kWidget[] = R"json({"type":"widget","title":"Pick one","html":
"<style>.b{position:fixed;top:0;width:200px;height:120px}</style><button class='b' style='left:0' onclick='mirvane.submit(\" Option A \")'>A</button><button class='b' style='left:210px' onclick='mirvane.openUrl(\"file:///etc/passwd\")'>file</button><button class='b' style='left:420px' onclick='mirvane.openUrl(\" https://example.test/docs \")'>web</button><script>mirvane.submit('at load');mirvane.copy('at load');mirvane.openUrl('https://example.test/at-load');window.done=1;</script>"})json";

TEST_F(CardPageSurfaceTest, OnlyClickedButtonsAnswerOrOpenLinks) {
  QWebEngineView* view = show(kWidget);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(eval(view, "String(window.done)"), "1");
  QTest::qWait(300);
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(surface_->status());

  click(view, QPoint(100, 60));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent().empty(); }, 60000));
  EXPECT_EQ(sent()[0].text, "Option A");
  EXPECT_EQ(sent()[0].thread, 9u);
  EXPECT_EQ(surface_->status(), "Sent to conversation");
  auto* chip = surface_->widget()->findChild<QLabel*>("genui-status");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisible());

  click(view, QPoint(310, 60));  // a file: link, clicked: still nothing
  click(view, QPoint(520, 60));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened_.empty(); }, 60000));
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.test/docs"});
  EXPECT_EQ(sent().size(), 1u);

  // "Copy HTML" puts the page's HTML on the clipboard and says so.
  auto* copy = surface_->widget()->findChild<QPushButton*>("genui-copy-html");
  ASSERT_NE(copy, nullptr);
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), surface_->html());
  EXPECT_TRUE(surface_->html_copied());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !surface_->html_copied(); }, 60000));
}

TEST_F(CardPageSurfaceTest, ChartPageShows) {
  QWebEngineView* view = show(R"json({"type":"chart","title":"Build minutes","subtitle":"Last five days",
    "chart_type":"bar","labels":["Mon","Tue","Wed","Thu","Fri"],"unit":" min",
    "series":[{"name":"main","values":[12,18,9,22,15]},{"name":"release","values":[7,11,13,8,10]}]})json",
                              true);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(view, "String(document.querySelectorAll('#chart rect').length)").toInt() >= 10; },
                              60000));
  window_->resize(900, 560);
  surface_->widget()->resize(window_->size());
  QTest::qWait(500);
  testing::save_shot(surface_->widget(), "generative-ui-chart");
}

}  // namespace
}  // namespace mirvane::desktop
