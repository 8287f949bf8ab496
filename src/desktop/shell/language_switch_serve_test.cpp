// The interface language switched on the General page of Settings against
// a real `mirvane serve`: the open window speaks the new one at once, in
// the composer, the side area, the Settings navigation, the General page
// and every other widget, not only in the texts of its next redraw.
#include "core/model/i18n/i18n.h"
#include "desktop/settings/settings.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// The texts of `root`'s labels, buttons and placeholders that are still a
// table's English key with another text in the current language.
std::vector<std::string> english_left(QWidget* root) {
  std::vector<std::string> out;
  auto check = [&](QWidget* w, const QString& text) {
    const std::string s = text.toStdString();
    if (s.empty() || !core::i18n_key_of(s, core::kLangEnglish) || core::i18n_translate(s) == s) return;
    out.push_back(w->objectName().toStdString() + ": " + s);
  };
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* l = qobject_cast<QLabel*>(w)) check(w, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) check(w, b->text());
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) check(w, e->placeholderText());
    check(w, w->toolTip());
  }
  return out;
}

TEST(LanguageSwitchOnAService, TheOpenWindowIsRelabelledAtOnce) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  ServeDesktop d;
  MainWindow* window = d.shown_window(QSize(1400, 900));
  ASSERT_EQ(core::i18n_current_language(), core::kLangEnglish);
  auto* composer = window->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(testing::ui_eventually([&] { return composer && !composer->placeholderText().isEmpty(); }));
  const QString english_placeholder = composer->placeholderText();
  window->workspace()->toggle_surfaces_panel();
  window->activateWindow();
  ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == window; }));

  ASSERT_TRUE(d.shell->keys().dispatch(window->workspace(), "mirvane::OpenSettings"));
  auto* overlay = window->findChild<SettingsWindow*>("settings-overlay");
  ASSERT_NE(overlay, nullptr);
  overlay->settings().select_page(SettingsPage::General);
  QPushButton* language = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    language = overlay->findChild<QPushButton*>("language-menu");
    return language && language->isVisible();
  }));

  const struct {
    const char* id;
    std::uint8_t index;
    const char* shot;
  } steps[] = {{"language-1", core::kLangSimplifiedChinese, "language-zh-cn"},
               {"language-2", core::kLangTraditionalChinese, "language-zh-tw"},
               {"language-3", core::kLangJapanese, "language-ja"},
               {"language-4", core::kLangKorean, "language-ko"},
               {"language-0", core::kLangEnglish, "language-en"}};
  for (const auto& step : steps) {
    QTest::mouseClick(language, Qt::LeftButton);
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (auto* m : overlay->findChildren<QMenu*>("language-menu-items"))
        if (m->isVisible()) menu = m;
      return menu != nullptr;
    }));
    QAction* pick = menu->findChild<QAction*>(step.id);
    ASSERT_NE(pick, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(pick).center());
    ASSERT_TRUE(testing::ui_eventually([&] { return core::i18n_current_language() == step.index; })) << step.id;
    // The composer's placeholder, then every fixed text of the window.
    if (step.index != core::kLangEnglish) {
      EXPECT_TRUE(testing::ui_eventually([&] { return composer->placeholderText() != english_placeholder; }))
          << step.id << ": " << composer->placeholderText().toStdString();
    }
    if (step.index != core::kLangEnglish) {
      std::vector<std::string> left;
      EXPECT_TRUE(testing::ui_eventually([&] {
        left = english_left(window);
        return left.empty();
      })) << step.id << ": " << ::testing::PrintToString(left);
    }
    testing::save_shot(window, step.shot);
  }
  EXPECT_TRUE(testing::ui_eventually([&] { return composer->placeholderText() == english_placeholder; }));
}

}  // namespace
}  // namespace mirvane::desktop
