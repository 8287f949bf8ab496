/*
 * Runs the real panel offscreen and checks what it shows, finding widgets by their object names. A
 * click or a direct model call changes the model, the panel rebuilds the parts concerned, and the
 * test reads texts, geometry or pixels back. Since a rebuild can replace widgets, they are looked
 * up again after a change instead of being kept. Refreshes are queued and end only when a test
 * calls their completion, and the fixture data and default clock share one fixed time, so results
 * do not depend on when the tests run.
 */
#include "desktop/usage/usage_panel.h"
#include "desktop/usage/usage_sources_testing.h"

#include "core/model/i18n/i18n.h"
#include "core/links/usage/usage_format.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/style/window_style.h"
#include "desktop/usage/usage_geometry.h"
#include "desktop/usage/usage_painters.h"
#include "desktop/usage/usage_panel_parts.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

namespace mirvane::desktop {
namespace {

using core::DeviceUsageSnapshot;

using FakeSources = FakeUsageSources;

// Event and reset times are offsets from this. It lies 800 s past a full UTC hour, so in UTC
// events 600, 3600 and 7200 s back fall into three consecutive hours; changed offsets may merge
// them.
constexpr int64_t kNow = 1'700'000'000;
// A name from another machine, with markup and a mnemonic sign in it.
const char* const kOtherName = "<b>B</b> & co";

core::UsageEvent event(std::string agent, std::string model, int64_t at, uint64_t output) {
  core::UsageEvent e;
  e.timestamp = at;
  e.agent = std::move(agent);
  e.model = std::move(model);
  // The session follows from the agent alone, so all events of one agent count as one session.
  // That is why three fixture events make "2 sessions".
  e.session_id = "s-" + e.agent;
  e.output = output;
  return e;
}

// `resets_in` and `length` are seconds: 18000 is five hours and 604800 is seven days.
core::LimitWindow window(std::string label, double remaining, int64_t resets_in, uint64_t length) {
  core::LimitWindow w;
  w.label = std::move(label);
  w.remaining_pct = remaining;
  w.resets_at = kNow + resets_in;
  w.window_secs = length;
  return w;
}

// This device reports claude (12% left of a 5 h window) and no codex
// quota service; device B reports codex with 80% left of its week.
UsageSnapshotList fixture_snapshots() {
  // This device's snapshot leaves device_id at its default, while the other one carries the id "b"
  // that Panel also gives to its second device. The outputs add up to 3000 + 1000 for this device
  // and 500 for the other.
  DeviceUsageSnapshot me;
  me.device_name = "Me";
  me.events = {event("claude", "model-a", kNow - 3600, 3000), event("claude", "model-b", kNow - 7200, 1000)};
  me.limits = {{"claude", {window("5h", 12, 3600, 18000)}, core::LimitStatus::ok()},
               {"codex", {}, core::LimitStatus::unsupported()}};
  DeviceUsageSnapshot b;
  b.device_id = "b";
  b.device_name = kOtherName;
  b.events = {event("codex", "model-c", kNow - 600, 500)};
  b.limits = {{"codex", {window("weekly", 80, 86400, 604800)}, core::LimitStatus::ok()}};
  return {me, b};
}

// Member order matters. The application comes first, because widgets need it for their whole life,
// and the panel comes last, so that it is destroyed before the model, the kit, the themes and the
// queues that it or its callbacks refer to.
struct Panel {
  testing::OffscreenApp app;
  // The bus address leads to no socket, so the connection stays down and the settings of the
  // desktop session running the tests cannot affect the colours.
  SystemAppearance appearance{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none")};
  ThemedWindows themes{appearance};
  std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
  std::vector<UsageRefreshRequest> requests;
  std::vector<UsageRefreshDone> pending;
  // The chosen agent pictures live in this test's own home.
  testing::TempHome home;
  // Declared after `home`, so the temporary home is in place by the time the kit is constructed.
  KitContext kit;
  std::shared_ptr<UsagePanelModel> model;
  std::unique_ptr<UsagePanel> panel;

  // `prepare` runs on the kit before the panel is built.
  explicit Panel(const char* theme = "codex", bool data = true,
                 std::function<int64_t()> clock = [] { return kNow; },
                 const std::function<void(KitContext&)>& prepare = {}) {
    if (prepare) prepare(kit);
    sources->enabled[""] = {"claude", "codex"};
    sources->enabled["b"] = {"codex", "gemini"};
    core::peer::Device self, other;
    self.id = "me";
    self.name = "Me";
    self.is_self = true;
    other.id = "b";
    other.name = kOtherName;
    other.shares = true;
    sources->list = {self, other};
    model = std::make_shared<UsagePanelModel>(
        sources,
        [this](UsageRefreshRequest r, UsageRefreshDone d) {
          requests.push_back(std::move(r));
          pending.push_back(std::move(d));
        },
        std::move(clock));
    // Applied before the panel exists, so its first build already shows the data. This starts no
    // refresh: the first entry of `requests` comes from a click or from opening the dialog.
    if (data) model->apply_cached(fixture_snapshots());
    panel = std::make_unique<UsagePanel>(model, nullptr, &kit);
    panel->resize(1000, 900);
    themes.apply_window_theme(panel.get(), theme);
    panel->show();
  }
  // Valid once the constructor has applied a theme to the panel.
  const BuiltTheme& theme() const { return *theme_of(panel.get()); }
  // Searches the whole tree and also finds hidden widgets, so a non-null result does not prove
  // that something can be seen. Null when the name is absent.
  QWidget* find(const std::string& name) const {
    return panel->findChild<QWidget*>(QString::fromStdString(name));
  }
  QString text(const std::string& name) const {
    auto* label = qobject_cast<QLabel*>(find(name));
    // A missing label yields a marker text, so a comparison fails with the name in its message
    // instead of crashing on a null pointer.
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromStdString(name));
  }
  // The texts of the labels under `name`, in tree order (agent icons have
  // none).
  QStringList texts_under(const std::string& name) const {
    // An unknown name gives an empty list, and value(n) on that gives an empty string, so callers
    // need no null check.
    QStringList out;
    if (auto* w = find(name))
      for (auto* child : w->findChildren<QWidget*>()) {
        if (child->objectName() == QStringLiteral("agent-icon")) continue;
        if (auto* l = qobject_cast<QLabel*>(child)) out << l->text();
        if (auto* e = qobject_cast<ElidedText*>(child)) out << e->text();
      }
    return out;
  }
  void click(const std::string& name) {
    QWidget* w = find(name);
    // A fatal assertion leaves only this method. The calling test is marked as failed but runs on.
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
};

// Steps clicked in order on one panel, each checked after its click.
struct Step {
  const char* click;
  std::function<void(Panel&)> check;
};

// The steps share one panel and build on each other, so their order cannot be changed freely. The
// "By hour" tab, for instance, exists only after the second step has gone back to the 24-hour
// range, and its row is read in tokens because the third step chose that metric.
TEST(UsagePanel, ClicksByObjectNameDriveTheModel) {
  Panel p;
  const std::vector<Step> steps = {
      {"usage-r-7 days",
       [](Panel& p) {
         EXPECT_EQ(p.model->range(), 1);
         EXPECT_NE(p.find("usage-bd-By day"), nullptr);
         EXPECT_EQ(p.find("usage-bd-By hour"), nullptr);
         EXPECT_EQ(p.text("usage-title"), "Overview");
       }},
      {"usage-r-Past 24h",
       [](Panel& p) {
         EXPECT_EQ(p.model->range(), 0);
         EXPECT_NE(p.find("usage-bd-By hour"), nullptr);
       }},
      {"usage-m-Tokens",
       [](Panel& p) {
         EXPECT_EQ(p.model->metric(), 1);
         EXPECT_EQ(p.find("usage-estimate-tip"), nullptr);  // cost mode only
         EXPECT_EQ(p.text("usage-headline"), "4.5K");          // all devices: 3000 + 1000 + 500
         EXPECT_EQ(p.text("usage-sessions"), "2 sessions");
         // Largest row first under tokens: model-a.
         EXPECT_EQ(p.texts_under("usage-bd-row-0").value(0), "model-a");
         // The fixture's events carry output tokens only, so nothing was read from a cache.
         EXPECT_EQ(p.text("usage-cache-hit"), "Cache hit 0%");
       }},
      {"usage-bd-By hour",
       [](Panel& p) {
         EXPECT_EQ(p.model->breakdown(), 1);
         // Three events in three hours: newest first, no empty hours.
         EXPECT_NE(p.find("usage-bd-row-2"), nullptr);
         EXPECT_EQ(p.find("usage-bd-row-3"), nullptr);
         // The newest hour holds only the codex event from 600 s ago, with 500 tokens. Index 2 is
         // the third text in the row.
         EXPECT_EQ(p.texts_under("usage-bd-row-0").value(2), "500");
       }},
      {"usage-m-Cost", [](Panel& p) { EXPECT_NE(p.find("usage-estimate-tip"), nullptr); }},
      {"usage-nav-codex",
       [](Panel& p) {
         EXPECT_EQ(p.model->selected_agent(), "codex");
         EXPECT_EQ(p.text("usage-title"), "Name of codex");
         EXPECT_EQ(p.find("usage-dial-claude-5h"), nullptr);
         // UsageClickFrame has no Q_OBJECT macro, so qobject_cast cannot be used for it.
         auto* card = dynamic_cast<UsageClickFrame*>(p.find("usage-dial-codex-weekly"));
         ASSERT_NE(card, nullptr);
         EXPECT_FALSE(card->clickable());  // an agent is selected
       }},
      {"usage-nav-overview",
       [](Panel& p) {
         EXPECT_FALSE(p.model->selected_agent());
         EXPECT_EQ(p.text("usage-title"), "Overview");
       }},
      {"usage-dial-claude-5h",
       [](Panel& p) {
         EXPECT_EQ(p.model->selected_agent(), "claude");
         EXPECT_EQ(p.text("usage-title"), "Name of claude");
       }},
      {"usage-refresh",
       [](Panel& p) {
         // Exactly one request shows that none of the earlier clicks on range, metric, tab or
         // agent started a load.
         ASSERT_EQ(p.requests.size(), 1u);
         EXPECT_TRUE(p.requests[0].force);
         EXPECT_EQ(p.text("usage-live-updating"), "Updating…");
         p.pending[0](fixture_snapshots());
         EXPECT_EQ(p.find("usage-live-updating"), nullptr);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.click);
    p.click(step.click);
    step.check(p);
  }
}

TEST(UsagePanel, MetricAndTabSwitchesComputeNoSummary) {
  Panel p;
  const uint64_t before = p.model->summaries_computed();
  // A QPointer becomes null when its widget is deleted. Comparing it with a fresh lookup therefore
  // detects a rebuild even if the new widget happens to get the old one's address, which a plain
  // pointer would miss.
  QPointer<QWidget> sidebar = p.find("usage-sidebar"), header = p.find("usage-header"),
                    live = p.find("usage-live-quotas");
  for (const char* name : {"usage-m-Tokens", "usage-bd-By hour", "usage-m-Cost", "usage-bd-By model"}) p.click(name);
  EXPECT_EQ(p.model->summaries_computed(), before);
  // Only the overview and breakdown cards show the metric and the tab.
  EXPECT_EQ(p.find("usage-sidebar"), sidebar.data());
  EXPECT_EQ(p.find("usage-header"), header.data());
  EXPECT_EQ(p.find("usage-live-quotas"), live.data());
  p.click("usage-r-90 days");
  EXPECT_GT(p.model->summaries_computed(), before);
  // Unlike the metric and the tab, the range does rebuild the sidebar, whose total line names the
  // period.
  EXPECT_NE(p.find("usage-sidebar"), sidebar.data());
  EXPECT_EQ(p.text("usage-sidebar-total"), "Total · 90 days");
}

TEST(UsagePanel, RebuildsKeepTheScrollPlaceAndFollowTheClock) {
  int64_t clock = kNow;
  Panel p("codex", true, [&clock] { return clock; });
  // At this height the content no longer fits, so there is a scroll position to lose. The
  // assertion on the maximum keeps the test from passing with nothing to scroll.
  p.panel->resize(1000, 400);
  auto* bar = qobject_cast<QScrollArea*>(p.find("usage-content"))->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  const int bottom = bar->value();
  p.click("usage-bd-By hour");  // at the foot of the content
  EXPECT_EQ(p.model->breakdown(), 1);
  // `bar` was fetched before the click, so the check also relies on the scroll area itself
  // surviving the rebuild.
  EXPECT_EQ(bar->value(), bottom);

  // Looks the dial up on each call, since a tick may have replaced it.
  auto reset = [&] { return p.find("usage-dial-claude-5h")->findChild<QLabel*>("usage-dial-reset")->text(); };
  EXPECT_EQ(reset(), QString::fromStdString(core::usage_reset_text(kNow + 3600, kNow)));
  // Leaves 30 s until the reset at kNow + 3600, which already reads as "resets now". Only tick()
  // follows, with no new data, so the text has to come from the clock.
  clock = kNow + 3570;
  p.model->tick();
  EXPECT_EQ(reset(), "resets now");
}

TEST(UsagePanel, DeviceMenuPicksTheScopeAndDataStaysPlainText) {
  Panel p;
  EXPECT_EQ(qobject_cast<QAbstractButton*>(p.find("usage-device-picker"))->text(), "All devices");
  // Another device's single good report is labelled with its name, as written.
  auto* chip = p.find("usage-dial-codex-weekly")->findChild<QLabel*>("usage-dial-device");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->text(), kOtherName);
  EXPECT_EQ(p.find("usage-dial-claude-5h")->findChild<QLabel*>("usage-dial-device"), nullptr);
  // Checks every label and not just the device chip, because agent, model and device names can
  // turn up in several places.
  for (auto* label : p.panel->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

  EXPECT_EQ(p.text("usage-pill-claude"), "12%");

  struct Choice {
    int item;
    UsageDeviceScope scope;
    QString picker, tokens;
    QList<bool> checked;
    std::vector<std::string> agents, absent;
  };
  // The menu items are picked in the order 2, 1, 0, so each pick changes the scope. The headline
  // is 500 for B, 3000 + 1000 for this device and 4500 for both. The agent rows follow the enabled
  // lists and not the events: gemini is listed for B although it has no usage.
  const std::vector<Choice> choices = {
      {2, UsageDeviceScope::single("b"), kOtherName, "500", {false, false, true}, {"codex", "gemini"}, {"claude"}},
      {1, UsageDeviceScope::this_device(), "Me", "4K", {false, true, false}, {"claude", "codex"}, {"gemini"}},
      {0, UsageDeviceScope::all(), "All devices", "4.5K", {true, false, false}, {"claude", "codex", "gemini"}, {}},
  };
  p.click("usage-m-Tokens");
  // The check marks expected when the menu opens belong to the choice before. They start on "All
  // devices" and take over `checked` after each trigger.
  QList<bool> was = {true, false, false};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.item);
    p.click("usage-device-picker");
    // Found right after the click returns, so the menu has to open without blocking. It is looked
    // up afresh in each round because the picker may have been rebuilt by the last scope change.
    auto* menu = p.find("usage-device-picker")->findChild<QMenu*>("usage-device-menu");
    ASSERT_NE(menu, nullptr);
    QStringList items;
    QList<bool> checked;
    for (auto* a : menu->actions()) {
      items << a->text();
      checked << a->isChecked();
    }
    // In a menu text a single & marks a mnemonic, so the one in the name must be doubled to show
    // as a plain character. The tab moves "This device" into the column Qt uses for shortcuts.
    EXPECT_EQ(items, (QStringList{"All devices", "Me\tThis device", "<b>B</b> && co"}));
    EXPECT_EQ(checked, was);
    menu->actions()[c.item]->trigger();
    was = c.checked;
    EXPECT_EQ(p.model->scope(), c.scope);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(p.find("usage-device-picker"))->text(), c.picker);
    EXPECT_EQ(p.text("usage-headline"), c.tokens);
    for (const auto& a : c.agents) EXPECT_NE(p.find("usage-nav-" + a), nullptr) << a;
    for (const auto& a : c.absent) EXPECT_EQ(p.find("usage-nav-" + a), nullptr) << a;
  }
  // One device in view: B's codex report carries no device chip and its pill shows.
  p.model->set_scope(UsageDeviceScope::single("b"));
  EXPECT_EQ(p.find("usage-dial-codex-weekly")->findChild<QLabel*>("usage-dial-device"), nullptr);
  EXPECT_EQ(p.text("usage-pill-codex"), "80%");
  EXPECT_EQ(p.find("usage-pill-claude"), nullptr);
}

TEST(UsagePanel, AgentsWithoutWindowsAreNamedOrListed) {
  Panel p;
  p.model->set_scope(UsageDeviceScope::single("b"));
  // Cards shown, no agent selected: one line names gemini, which no device reports.
  EXPECT_EQ(p.text("usage-live-note"),
            "No live quota API for Name of gemini — token & cost usage is tracked below.");
  EXPECT_EQ(p.find("usage-live-list"), nullptr);
  // Selecting gemini itself moves the explanation from the one-line note into the list, so the two
  // are not shown together.
  p.click("usage-nav-gemini");
  EXPECT_EQ(p.find("usage-live-note"), nullptr);
  EXPECT_EQ(p.texts_under("usage-live-list"),
            (QStringList{"Name of gemini", "Live rate-limit quotas are not reported by this provider."}));
  // The refresh is left pending on purpose: while one runs, the list says it is checking instead
  // of claiming that the provider reports no quotas.
  p.click("usage-refresh");
  EXPECT_EQ(p.texts_under("usage-live-list").value(1), "Checking live limits…");
}

TEST(UsagePanel, AgentsShowTheirIconsAndNames) {
  Panel p;
  auto icons = [&p](const std::string& name) {
    QWidget* w = p.find(name);
    // A missing widget gives -1, so it cannot pass for a widget without icons.
    return w ? w->findChildren<QLabel*>("agent-icon").size() : -1;
  };
  EXPECT_EQ(icons("usage-nav-claude"), 1);
  EXPECT_EQ(icons("usage-dial-claude-5h"), 1);
  EXPECT_EQ(icons("usage-bd-row-0"), 1);  // a model row
  EXPECT_EQ(icons("usage-header"), 0);     // the Overview has none
  p.click("usage-bd-By hour");
  EXPECT_EQ(icons("usage-bd-row-0"), 0);  // time rows have no agent
  p.click("usage-nav-claude");
  EXPECT_EQ(icons("usage-header"), 1);
  EXPECT_EQ(p.find("usage-header")->findChild<QLabel*>("agent-icon")->width(), 22);

  // No agent list for the device: the catalogue's names, else the key with
  // its first letter in upper case.
  p.sources->names.reset();
  // The second entry begins with "claude" as well, so a match by prefix could pick the wrong name.
  // Codex and gemini have no entry and fall back to their keys.
  p.model->set_catalogue({{"claude", "Claude Code"}, {"claude-profile-work", "Not this one"}});
  EXPECT_EQ(p.text("usage-title"), "Claude Code");
  EXPECT_EQ(p.texts_under("usage-nav-codex").value(0), "Codex");
  EXPECT_EQ(p.texts_under("usage-nav-gemini").value(0), "Gemini");
}

// Every agent icon of the panel is the shared one: a picture chosen for the
// agent once decoded, else the agent's built-in icon, never a letter tile.
TEST(UsagePanel, AgentIconsShowTheChosenPictureElseTheBuiltInOne) {
  testing::TempDir dir;
  const std::filesystem::path red = dir.path() / "red.png";
  Panel p("codex", true, [] { return kNow; }, [&red](KitContext& kit) {
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // A failed assertion in here leaves only the lambda, and the panel is still built afterwards.
    ASSERT_TRUE(picture.save(QString::fromStdString(red.string())));
    ASSERT_TRUE(kit.agent_pictures.set("claude", red, 1).ok());
  });
  auto icon_of = [&p](const std::string& name) -> QImage {
    QWidget* w = p.find(name);
    auto* label = w ? w->findChild<QLabel*>("agent-icon") : nullptr;
    return label ? label->pixmap().toImage() : QImage();
  };
  auto is_red = [](const QImage& img) {
    // Samples the middle, away from the rounded corners. A missing icon arrives as a null image
    // and counts as not red, so the polling below can simply try again.
    return !img.isNull() && img.pixelColor(img.width() / 2, img.height() / 2).rgb() == QColor(Qt::red).rgb();
  };
  // Claude's picture in the sidebar, its quota dial and its breakdown row.
  ASSERT_TRUE(testing::ui_eventually([&] {
    return is_red(icon_of("usage-nav-claude")) && is_red(icon_of("usage-dial-claude-5h")) &&
           is_red(icon_of("usage-bd-row-0"));
  }));
  // The rounded square leaves its corners clear.
  EXPECT_EQ(icon_of("usage-nav-claude").pixelColor(0, 0).alpha(), 0);
  // Codex and gemini have none: their built-in marks, as the composer draws them.
  SvgRenderCache renders;
  const QColor muted = theme_color(p.theme(), ThemeSlot::MutedText);
  const qreal dpr = p.panel->devicePixelRatioF();
  for (const char* agent : {"codex", "gemini"}) {
    const QImage shown = icon_of(std::string("usage-nav-") + agent);
    ASSERT_FALSE(shown.isNull()) << agent;
    // This is an exact comparison of images, so size, dark flag, pixel ratio and tint must all
    // match what the panel passes. The 18 is the sidebar icon's size; the header uses 22.
    EXPECT_EQ(shown, builtin_agent_icon(renders, agent, 18, p.theme().dark, dpr, muted).toImage()) << agent;
  }
  // The header of a selected agent draws the same picture, at its own size.
  p.click("usage-nav-claude");
  ASSERT_TRUE(testing::ui_eventually([&] { return is_red(icon_of("usage-header")); }));
  EXPECT_EQ(p.find("usage-header")->findChild<QLabel*>("agent-icon")->width(), 22);
}

TEST(UsagePanel, EmptyBreakdownTellsLoadingFromNothing) {
  // Starts without snapshots and without a refresh, which must read as nothing recorded. Only a
  // running refresh turns the same empty list into a loading text.
  Panel p("codex", false);
  EXPECT_EQ(p.text("usage-bd-empty"), "No usage recorded in this period.");
  EXPECT_EQ(p.text("usage-headline"), "$0.00");
  p.click("usage-refresh");
  EXPECT_EQ(p.text("usage-bd-empty"), "Loading usage data…");
  p.pending[0](std::nullopt);  // ended without a list
  EXPECT_EQ(p.text("usage-bd-empty"), "No usage recorded in this period.");
}

TEST(UsagePanel, LongNamesAreCutNotWidened) {
  Panel p("codex", false);
  auto list = fixture_snapshots();
  const std::string long_model = "model-" + std::string(400, 'x') + "-模型";
  // With 90'000 tokens against at most 3000 for the fixture's other events, the long name takes
  // the first row.
  list[0].events.push_back(event("claude", long_model, kNow - 60, 90'000));
  p.model->apply_cached(list);
  auto* row = p.find("usage-bd-row-0");
  ASSERT_NE(row, nullptr);
  auto* label = row->findChild<ElidedText*>("usage-bd-label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QString::fromStdString(long_model));
  // 0x2026 is the ellipsis character. text() keeps the whole name while shown_text() is what fits.
  EXPECT_TRUE(label->shown_text().endsWith(QChar(0x2026)));
  // The cost cell stays inside the visible content.
  auto* cost = row->findChild<QLabel*>("usage-bd-cost");
  auto* view = qobject_cast<QScrollArea*>(p.find("usage-content"))->viewport();
  // Maps the right edge of the cost cell into the viewport's coordinates. Had the name widened the
  // row, this edge would lie beyond the viewport; the width check after it rules out a cell
  // squeezed to nothing.
  const QPoint right = cost->mapTo(view, QPoint(cost->width(), 0));
  EXPECT_LE(right.x(), view->width());
  EXPECT_GT(cost->width(), 0);
}

TEST(UsagePanel, TextsAreTranslatedWhileNamesStayEnglish) {
  // Process-wide language: ctest runs each case in its own process.
  core::i18n_set_language(core::i18n_parse_language_code("zh-CN"));
  {
    // The inner block destroys the panel before the language is set back.
    Panel p;
    EXPECT_EQ(p.text("usage-title"), "概览");
    for (const char* name : {"usage-r-Past 24h", "usage-r-7 days", "usage-m-Cost", "usage-bd-By model", "usage-refresh"}) {
      auto* button = qobject_cast<QAbstractButton*>(p.find(name));
      ASSERT_NE(button, nullptr) << name;
      // Takes what follows the last hyphen: "usage-r-Past 24h" gives "Past 24h". For
      // "usage-refresh" that is the id "refresh" and not the button's text, hence the special case
      // below.
      const std::string english = std::string(name).substr(std::string(name).rfind('-') + 1);
      EXPECT_EQ(button->text().toStdString(), core::i18n_translate(english == "refresh" ? "Refresh" : english));
      // If the text had no translation, the lookup could return the English and the check above
      // would still pass; this one would not.
      EXPECT_NE(button->text().toStdString(), english == "refresh" ? "Refresh" : english) << name;
    }
  }
  core::i18n_set_language(0);
}

// The visible widgets of the panel whose names are ids, in tree order: the
// structure of one screen, the same in every theme, language and scale.
std::vector<std::string> screen_structure(QWidget* root) {
  std::vector<std::string> out;
  for (auto* w : root->findChildren<QWidget*>()) {
    const std::string name = w->objectName().toStdString();
    // rfind with position 0 tests for a prefix. isVisibleTo() leaves out widgets that are hidden
    // relative to the root, so pieces that are built but not shown do not count as structure.
    if ((name.rfind("usage-", 0) == 0 || name == "close-usage") && w->isVisibleTo(root)) out.push_back(name);
  }
  return out;
}

// The sections stand one below the other inside the content, the sidebar
// beside them, the close button at the top right, and no button cuts its
// text.
void check_screen(Panel& p) {
  QWidget* content = qobject_cast<QScrollArea*>(p.find("usage-content"))->widget();
  ASSERT_NE(content, nullptr);
  int below = 0;
  for (const char* name : {"usage-header", "usage-live-quotas", "usage-overview", "usage-breakdown"}) {
    QWidget* w = p.find(name);
    ASSERT_NE(w, nullptr) << name;
    const QRect r(w->mapTo(content, QPoint(0, 0)), w->size());
    // `below` is the first row under the previous section. QRect::bottom() is the last row inside,
    // top + height - 1, hence the + 1 when it is carried forward; sections may touch but not
    // overlap.
    EXPECT_GE(r.top(), below) << name;
    EXPECT_GE(r.left(), 0) << name;
    EXPECT_LE(r.right(), content->width()) << name;
    below = r.bottom() + 1;
  }
  QWidget* sidebar = p.find("usage-sidebar");
  EXPECT_EQ(sidebar->width(), 232);
  // geometry() is relative to the parent, so this comparison needs the sidebar and the content to
  // share one.
  EXPECT_LE(sidebar->geometry().right(), p.find("usage-content")->geometry().left());
  QWidget* close = p.find("close-usage");
  EXPECT_EQ(close->geometry().top(), 14);
  // QRect::right() is the last column inside the button. On the 1000 px wide panel a right of 985
  // leaves 1000 - 985 - 1 = 14 px.
  EXPECT_EQ(p.panel->width() - close->geometry().right() - 1, 14);
  for (auto* b : p.panel->findChildren<QAbstractButton*>()) {
    if (b->isVisibleTo(p.panel.get()) && !b->text().isEmpty()) {
      // A button narrower than its size hint would cut its text. Buttons without text are skipped.
      EXPECT_LE(b->sizeHint().width(), b->width()) << b->objectName().toStdString();
    }
  }
}

// With MIRVANE_SCREENSHOT_DIR set, the screen goes there as <name>.png.
void keep_screen(QWidget* w, const std::string& name) {
  if (const char* dir = std::getenv("MIRVANE_SCREENSHOT_DIR"))
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

// An entry has to be spelled as the loop below builds it, "usage-" + state + "-" + variant, so
// "all-devices" in "light" gives "usage-all-devices-light". One that matches no combination is
// passed over silently.
const std::set<std::string> kKeptShots = {
    "usage-all-devices-light", "usage-all-devices-dark", "usage-all-devices-zh-CN", "usage-one-agent-light",
    "usage-by-day-light",      "usage-empty-light",      "usage-updating-light",    "usage-device-menu-light",
};

// What the screen `state` of the test below shows, in any language.
void expect_screen_shows(Panel& p, const std::string& state) {
  auto button = [&](const char* name) { return qobject_cast<QAbstractButton*>(p.find(name)); };
  // A state without a branch here, such as "many-agents", is checked for nothing. Give it one
  // before adding a shot of it to kKeptShots.
  if (state == "all-devices") {
    EXPECT_EQ(p.model->scope(), UsageDeviceScope::all());
    EXPECT_EQ(button("usage-device-picker")->text(), usage_tr("All devices"));
    EXPECT_EQ(p.text("usage-title"), usage_tr("Overview"));
    EXPECT_NE(p.find("usage-dial-claude-5h"), nullptr);
    EXPECT_NE(p.find("usage-bd-row-0"), nullptr);
  } else if (state == "one-agent") {
    EXPECT_EQ(p.model->selected_agent(), std::optional<std::string>("claude"));
    EXPECT_EQ(p.text("usage-title").toStdString(), p.model->display_name("claude"));
  } else if (state == "by-day") {
    EXPECT_EQ(p.model->range(), 1);
    EXPECT_TRUE(button("usage-r-7 days")->isChecked());
    ASSERT_NE(button("usage-bd-By day"), nullptr);
    EXPECT_TRUE(button("usage-bd-By day")->isChecked());
    EXPECT_NE(p.find("usage-bd-row-0"), nullptr);
  } else if (state == "empty") {
    EXPECT_TRUE(p.model->snapshots().empty());
    EXPECT_EQ(p.text("usage-bd-empty"), usage_tr("No usage recorded in this period."));
  } else if (state == "updating") {
    EXPECT_TRUE(p.model->refreshing());
    EXPECT_EQ(p.text("usage-live-updating"), usage_tr("Updating…"));
  } else if (state == "device-menu") {
    auto* menu = p.panel->findChild<QMenu*>("usage-device-menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), usage_tr("All devices"));
    EXPECT_TRUE(menu->actions()[0]->isChecked());
  }
}

TEST(UsageScreens, SameStructureInEveryThemeLanguageAndScale) {
  struct State {
    const char* name;
    bool data;
    std::function<void(Panel&)> set;
  };
  const State states[] = {
      {"all-devices", true, [](Panel&) {}},
      {"one-agent", true, [](Panel& p) { p.click("usage-nav-claude"); }},
      {"by-day", true,
       [](Panel& p) {
         p.click("usage-r-7 days");
         p.click("usage-bd-By day");
       }},
      {"empty", false, [](Panel&) {}},
      {"updating", false, [](Panel& p) { p.click("usage-refresh"); }},
      {"device-menu", true, [](Panel& p) { p.click("usage-device-picker"); }},
      {"many-agents", true,
       [](Panel& p) {
         // The list is filled before the scope changes, so the rebuild that follows finds all 32
         // agents of this device.
         for (int i = 0; i < 30; ++i) p.sources->enabled[""].push_back("agent-" + std::to_string(i));
         p.model->set_scope(UsageDeviceScope::this_device());
       }},
  };
  struct Variant {
    const char* name;
    const char* theme;
    const char* language;
    const char* scale;
  };
  const Variant variants[] = {
      {"light", "codex", nullptr, nullptr},
      {"dark", "gruvbox", nullptr, nullptr},
      {"zh-CN", "codex", "zh-CN", nullptr},
      {"scale-2", "codex", nullptr, "2"},
  };
  // Structures by state name, filled by the first variant and compared against by the later ones.
  std::map<std::string, std::vector<std::string>> first;
  for (const auto& v : variants) {
    // Language and scale are process-wide: ctest runs this case alone.
    if (v.language) core::i18n_set_language(core::i18n_parse_language_code(v.language));
    // Qt reads this variable when the application object is created, so it is set before the
    // Panel.
    if (v.scale) qputenv("QT_SCALE_FACTOR", v.scale);
    for (const auto& st : states) {
      SCOPED_TRACE(std::string(st.name) + " " + v.name);
      Panel p(v.theme, st.data);
      st.set(p);
      // Delivers posted events, layout requests among them, so that positions are settled before
      // anything is measured.
      QApplication::sendPostedEvents();
      // A few agents fit: no scroll bar, not even in the frame after a
      // rebuild; many scroll.
      const bool many = std::string(st.name) == "many-agents";
      EXPECT_EQ(qobject_cast<QScrollArea*>(p.find("usage-nav-agents"))->verticalScrollBar()->isVisible(), many);
      const auto shape = screen_structure(p.panel.get());
      // In the "light" variant the state is new and its structure is stored. For "dark", "zh-CN"
      // and "scale-2" try_emplace() keeps the stored one and `fresh` is false, so the two are
      // compared.
      auto [it, fresh] = first.try_emplace(st.name, shape);
      if (!fresh) {
        EXPECT_EQ(shape, it->second);
      }
      check_screen(p);
      keep_screen(p.panel.get(), std::string(st.name) + "-" + v.name);
      // The pictures kept for the documentation, each after a check of
      // what it shows.
      const std::string shot = "usage-" + std::string(st.name) + "-" + v.name;
      if (kKeptShots.contains(shot)) {
        // A fatal failure in the helper returns only from the helper. This macro ends the test as
        // well, before a picture of the wrong screen is saved.
        ASSERT_NO_FATAL_FAILURE(expect_screen_shows(p, st.name));
        // The menu is a window of its own and would be absent from a picture of the panel alone,
        // so it is passed along.
        if (std::string(st.name) == "device-menu")
          testing::save_shot_with_popup(p.panel.get(), p.panel->findChild<QMenu*>("usage-device-menu"), shot);
        else
          testing::save_shot(p.panel.get(), shot);
      }
      if (std::string(st.name) == "device-menu") {
        auto* menu = p.panel->findChild<QMenu*>("usage-device-menu");
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->actions().size(), 3);
        keep_screen(menu, std::string(st.name) + "-menu-" + v.name);
        menu->close();
      }
      if (std::string(st.name) == "updating") {
        EXPECT_EQ(p.text("usage-live-updating"), usage_tr("Updating…"));
        EXPECT_EQ(p.text("usage-bd-empty"), usage_tr("Loading usage data…"));
      }
    }
    // Both settings outlast the Panel, so they are undone before the next variant begins.
    if (v.scale) qunsetenv("QT_SCALE_FACTOR");
    if (v.language) core::i18n_set_language(0);
  }
}

// Allows a difference of up to 39 in each of red, green and blue, and ignores alpha. This leaves
// room for blending at the edges of drawn shapes.
bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

QColor slot(const BuiltTheme& t, ThemeSlot s) { return theme_color(t, s); }

TEST(UsagePanel, EachCardPaintsInTheThemesColours) {
  for (const char* theme : {"codex", "gruvbox"}) {
    SCOPED_TRACE(theme);
    Panel p(theme);
    p.click("usage-m-Tokens");
    const BuiltTheme& t = p.theme();
    ASSERT_EQ(t.dark, std::string(theme) == "gruvbox");

    // Sidebar: its background below the footer.
    QWidget* sidebar = p.find("usage-sidebar");
    QImage side = sidebar->grab().toImage();
    // Column 116 is the middle of the 232 px wide sidebar, and the row is 6 px above its bottom
    // edge.
    EXPECT_TRUE(near(side.pixelColor(116, side.height() - 6), slot(t, ThemeSlot::SidebarBackground)));

    // Quota ring: 12% left is danger; 20° clockwise from the top is on the arc.
    QWidget* ring = p.find("usage-dial-claude-5h")->findChild<QWidget*>("usage-dial-ring");
    QImage r = ring->grab().toImage();
    // The ring is centred on (24, 24). The angle runs clockwise from the top while y grows
    // downwards, so x takes the sine and y subtracts the cosine: 24 + 6.8 and 24 - 18.6 give pixel
    // (30, 5). At 12% the arc spans 43.2 degrees, so 20 degrees lies within it, as it does at 80%.
    const double rad = 19.8, a = 20 * M_PI / 180;
    EXPECT_TRUE(near(r.pixelColor(int(24 + rad * std::sin(a)), int(24 - rad * std::cos(a))), slot(t, ThemeSlot::Danger)));
    EXPECT_EQ(p.find("usage-dial-claude-5h")->findChild<QLabel*>("usage-dial-percent")->text(), "12%");
    QWidget* wide = p.find("usage-dial-codex-weekly")->findChild<QWidget*>("usage-dial-ring");
    QImage w = wide->grab().toImage();
    EXPECT_TRUE(near(w.pixelColor(int(24 + rad * std::sin(a)), int(24 - rad * std::cos(a))), slot(t, ThemeSlot::Success)));

    // Overview chart: the bottom segment of the newest claude bar in its colour.
    auto* chart = p.find("usage-activity-chart");
    QImage c = chart->grab().toImage();
    const auto& s = p.model->view_summary();
    // The 1 is the token metric chosen by the click above. It must match what the panel shows, or
    // the bars computed here would differ from the painted ones.
    const auto bars = usage_chart_bars(s, 1, t.dark);
    // Lays the bars out with the widget's own size, so that the sample points fall on what was
    // painted.
    auto shape = usage_activity_chart({0, 0, double(chart->width()), double(chart->height())}, bars.values,
                                      usage_chart_maximum(bars.data_maximum, false));
    bool sampled = false;
    for (size_t i = 0; i < shape.bars.size() && !sampled; ++i)
      for (const auto& seg : shape.bars[i]) {
        // Skips other agents' segments and those under 4 px high, where the middle pixel could
        // already be blended with a neighbour.
        if (bars.colors[i][seg.color] != usage_agent_color("claude", t.dark) || seg.box.h < 4) continue;
        EXPECT_TRUE(near(c.pixelColor(int(seg.box.x + seg.box.w / 2), int(seg.box.y + seg.box.h / 2)),
                         usage_qcolor(usage_agent_color("claude", t.dark))));
        sampled = true;
        break;
      }
    // Without this the loop could find no suitable segment and the test would pass without
    // comparing a colour.
    EXPECT_TRUE(sampled);

    // Breakdown: the first row's bar fills in its agent's colour from the left.
    auto* bar = p.find("usage-bd-row-0")->findChild<QWidget*>("usage-bd-bar");
    QImage b = bar->grab().toImage();
    // Under tokens the first row is claude's model-a with 3000, so its fill reaches well past this
    // pixel.
    EXPECT_TRUE(near(b.pixelColor(2, 2), usage_qcolor(usage_agent_color("claude", t.dark))));
  }
}

TEST(UsagePanel, DialogOpensRefreshesOnceAndCloses) {
  Panel p;
  // Declared after `p`, so the host and any dialog still in it are destroyed before the model and
  // the application.
  QWidget host;
  host.resize(1200, 600);
  QPointer<QWidget> dialog = open_usage_dialog(&host, p.model);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->height(), 552);  // the window less 48 px
  ASSERT_EQ(p.requests.size(), 1u);
  EXPECT_FALSE(p.requests[0].force);
  p.pending[0](fixture_snapshots());
  auto* close = dialog->findChild<QAbstractButton*>("close-usage");
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_FALSE(dialog->isVisible());
  // The closed dialog is deleted through a posted event. No event loop runs here, so that kind of
  // event has to be sent explicitly before the QPointer can become null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  // Opened again at once: the load just applied stands.
  QPointer<QWidget> again = open_usage_dialog(&host, p.model);
  // The clock has not moved since the load was applied, so the unforced refresh of the second
  // dialog is throttled and no request is added.
  EXPECT_EQ(p.requests.size(), 1u);
  delete again;
  // Outside a dialog the button hides the panel, never its window.
  qobject_cast<QAbstractButton*>(p.find("close-usage"))->click();
  EXPECT_FALSE(p.panel->isVisible());
}

}  // namespace
}  // namespace mirvane::desktop
