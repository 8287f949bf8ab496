// The usage panel of a real desktop between two real `mirvane serve`, paired
// by code in a network namespace with only `lo`, the second sharing with the
// first. Claude Code and Codex run on the scripted model server in the
// first device's home, Claude Code in the second's; the desktop on the
// first, under a real X display, is driven by object names. Per agent on
// "This device" over 90 days its tokens are what ccusage reads from that
// home; "All devices" adds the second device's, which are what ccusage reads
// there. The second stopped, a refresh falls back to its threads (none
// here) after the wait; a refresh started while it is stopped and overtaken
// by one after it resumed leaves the newer answer.
#include "core/links/usage/usage_format.h"
#include "core/links/usage/usage_snapshot.h"
#include "desktop/actions/app_actions.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/style/window_style.h"
#include "desktop/usage/usage_figures.h"
#include "desktop/usage/usage_panel.h"
#include "desktop/usage/usage_panel_parts.h"
#include "net_namespace.h"
#include "offline_agents.h"
#include "paired_serves.h"
#include "shots.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::UsageTotals;

constexpr const char* kScript = R"js({"default_text": "Nothing more.", "side_text": "Title",
  "turns": [
    {"match": "say hello", "steps": [{"text": "Hello there."}]},
    {"match": "and again", "steps": [{"text": "Again."}]}
  ]})js";

UsageTotals totals_of(const core::UsageSummary& s) {
  return {s.input_tokens, s.cache_read_tokens, s.cache_write_tokens, s.output_tokens};
}

UsageTotals operator+(UsageTotals a, const UsageTotals& b) {
  a.input += b.input;
  a.cache_read += b.cache_read;
  a.cache_write += b.cache_write;
  a.output += b.output;
  return a;
}

uint64_t sum(const UsageTotals& t) { return t.input + t.cache_read + t.cache_write + t.output; }

// A sharing entry `id` in the device list of `env`'s service.
bool lists_sharing(const testing::ChildEnv& env, const std::string& id) {
  auto list = testing::service_call_as(env, "devices.list");
  if (!list.ok() || !list->is_array()) return false;
  for (const auto& d : list->as_array()) {
    const codec::Value* i = d.find("id");
    const codec::Value* s = d.find("shares");
    if (i && i->is_string() && i->as_string() == id) return s && s->is_bool() && s->as_bool();
  }
  return false;
}

// The usage dialog of the desktop's window, driven by object names.
struct UsageScreen {
  QWidget* dialog = nullptr;
  UsagePanel* panel = nullptr;

  UsagePanelModel& model() { return panel->model(); }
  QWidget* find(const std::string& name) const { return dialog->findChild<QWidget*>(QString::fromStdString(name)); }
  QString text(const std::string& name) const {
    auto* label = qobject_cast<QLabel*>(find(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QString::fromStdString(name));
  }
  void click(const std::string& name) {
    QWidget* w = find(name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // Opens the device menu and chooses the entry whose text `pick` accepts;
  // the menu's texts come back.
  template <typename Pick>
  QStringList choose_device(Pick pick) {
    click("usage-device-picker");
    QMenu* menu = nullptr;
    EXPECT_TRUE(testing::ui_eventually([&] {
      menu = dialog->findChild<QMenu*>("usage-device-menu");
      return menu && menu->isVisible();
    }));
    QStringList texts;
    if (!menu) return texts;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
      texts << a->text();
      if (pick(a->text())) chosen = a;
    }
    EXPECT_NE(chosen, nullptr) << texts.join('|').toStdString();
    if (chosen) chosen->trigger();
    menu->close();
    return texts;
  }
  // Until no refresh is under way.
  bool settled(std::chrono::seconds limit = std::chrono::seconds(120)) {
    return testing::ui_eventually([&] { return !model().refreshing(); }, limit);
  }
};

class UsageOfDevices : public testing::OfflineAgentTest {};

TEST_F(UsageOfDevices, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  ASSERT_TRUE(ccusage_expected()) << "ccusage is not installed (scripts/install-deps)";
  ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
  ASSERT_TRUE(fs::exists(testing::test_agent_bin("codex")));
  // The CLIs get their own homes below; the desktop keeps this process's.
  ::unsetenv("ZORBEL_HOME");
  testing::TempHome home_b;
  // Made last, this home is the process's: the desktop below is a's.
  testing::TempHome home_a;
  const fs::path bin = testing::tailscale_stand_in(home_a.root());
  const testing::ChildEnv env_a = testing::peer_device_env(home_a, bin), env_b = testing::peer_device_env(home_b, bin);
  testing::ServeChild serve_a(home_a, env_a), serve_b(home_b, env_b);
  const std::string peer = testing::ready_and_paired(serve_a, serve_b, env_a, env_b);
  ASSERT_FALSE(peer.empty());
  // The invitation switched b's sharing on; a learns it from its checks.
  ASSERT_TRUE(testing::poll_until([&] { return lists_sharing(env_a, peer); }, std::chrono::seconds(120)))
      << serve_a.err() << serve_b.err();
  auto saved = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{"enabled_agents":["claude","codex"],"agent":"claude"},)"
                                R"("workspaces":{},"threads":{},"new_threads":[]}})")
                 .value());
  ASSERT_TRUE(saved.ok()) << saved.error().full();

  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  x.use_for_qt();
  int argc = 1;
  char name[] = "mirvane";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  {
    ServeDesktop desktop;
    MainWindow* window = desktop.shown_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
    // The usage dialog opens over the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    // The mirror knows b sharing and the two agents.
    ASSERT_TRUE(testing::ui_eventually(
        [&] {
          const auto& prefs = desktop.mirror->state.store.prefs;
          if (prefs.enabled_agents != std::vector<std::string>{"claude", "codex"}) return false;
          for (const auto& h : desktop.mirror->state.hosts) {
            auto d = core::peer::Device::deserialize(h);
            if (d.ok() && d->id == peer && d->shares) return true;
          }
          return false;
        },
        std::chrono::seconds(120)))
        << "hosts: " << codec::to_json(codec::Value(desktop.mirror->state.hosts)).value() << "\nservice: "
        << serve_desktop_call("snapshot", codec::Value::object()).value().substr(0, 3000) << serve_a.err();

    ASSERT_TRUE(desktop.shell->keys().dispatch(window, actions::OpenUsage.name));
    UsageScreen s;
    ASSERT_TRUE(testing::ui_eventually([&] { return (s.dialog = testing::visible_window("usage-dialog")) != nullptr; }));
    s.panel = dynamic_cast<UsagePanel*>(s.find("usage-panel"));
    ASSERT_NE(s.panel, nullptr);
    // The dialog shows its window's theme.
    ASSERT_NE(theme_of(window), nullptr);
    ASSERT_NE(theme_of(s.dialog), nullptr);
    EXPECT_EQ(theme_of(s.dialog)->id, theme_of(window)->id);
    EXPECT_EQ(theme_of(s.dialog)->dark, theme_of(window)->dark);

    // Opened before any agent ran: both devices answer with nothing.
    ASSERT_TRUE(s.settled()) << serve_a.err() << serve_b.err();
    ASSERT_EQ(s.model().snapshots().size(), 2u);
    EXPECT_EQ(s.model().snapshots()[1].device_id, peer);
    EXPECT_EQ(s.find("usage-live-updating"), nullptr);
    EXPECT_EQ(s.text("usage-bd-empty"), usage_tr("No usage recorded in this period."));
    ASSERT_NO_FATAL_FAILURE(s.click("usage-m-Tokens"));
    EXPECT_EQ(s.text("usage-headline").toStdString(), core::usage_format_tokens(0));
    testing::save_shot(s.dialog, "usage-devices-empty");

    // Claude Code twice and Codex once in a's home, Claude Code in b's.
    home = home_a.user();
    fs::create_directories(home / "tmp");
    ASSERT_NO_FATAL_FAILURE(write_codex_config());
    run_agent("claude", {"-p", "say hello", "--output-format", "json"}, claude_env());
    run_agent("claude", {"-p", "and again", "--output-format", "json"}, claude_env());
    run_agent("codex", {"exec", "--skip-git-repo-check", "--dangerously-bypass-approvals-and-sandbox", "say hello"},
              codex_env());
    const UsageTotals a_claude = ccusage_totals("claude", claude_env());
    const UsageTotals a_codex = ccusage_totals("codex", codex_env());
    home = home_b.user();
    fs::create_directories(home / "tmp");
    run_agent("claude", {"-p", "say hello", "--output-format", "json"}, claude_env());
    const UsageTotals b_claude = ccusage_totals("claude", claude_env());
    ASSERT_GT(sum(a_claude), 0u);
    ASSERT_GT(sum(a_codex), 0u);
    ASSERT_GT(sum(b_claude), 0u);

    ASSERT_NO_FATAL_FAILURE(s.click("usage-refresh"));
    EXPECT_TRUE(s.model().refreshing());
    ASSERT_TRUE(s.settled()) << serve_a.err() << serve_b.err();
    ASSERT_NO_FATAL_FAILURE(s.click("usage-r-90 days"));
    EXPECT_EQ(s.model().range(), 3);

    // This device, per agent: ccusage's figures on a's home.
    const QStringList offered = s.choose_device([](const QString& t) { return t.endsWith(usage_tr("This device")); });
    ASSERT_EQ(offered.size(), 3) << offered.join('|').toStdString();
    EXPECT_EQ(offered[0], usage_tr("All devices"));
    EXPECT_EQ(offered[2].toStdString(), s.model().device_choices().at(0).name);
    EXPECT_EQ(s.model().scope().kind, UsageDeviceScope::Kind::ThisDevice);
    struct Case {
      const char* agent;
      UsageTotals want;
    };
    for (const Case& c : {Case{"claude", a_claude}, Case{"codex", a_codex}}) {
      SCOPED_TRACE(c.agent);
      ASSERT_NO_FATAL_FAILURE(s.click(std::string("usage-nav-") + c.agent));
      EXPECT_EQ(s.model().selected_agent(), std::optional<std::string>(c.agent));
      EXPECT_EQ(totals_of(s.model().view_summary()), c.want);
      EXPECT_EQ(s.text("usage-headline").toStdString(), core::usage_format_tokens(sum(c.want)));
    }
    EXPECT_EQ(s.text("usage-sessions").toStdString(), usage_sessions_text(1));
    ASSERT_NO_FATAL_FAILURE(s.click("usage-nav-claude"));
    EXPECT_EQ(s.text("usage-sessions").toStdString(), usage_sessions_text(2));

    // All devices adds b's; b alone is what ccusage reads there.
    s.choose_device([](const QString& t) { return t == usage_tr("All devices"); });
    EXPECT_EQ(s.model().scope().kind, UsageDeviceScope::Kind::AllDevices);
    EXPECT_EQ(totals_of(s.model().view_summary()), a_claude + b_claude);
    EXPECT_EQ(s.text("usage-headline").toStdString(), core::usage_format_tokens(sum(a_claude + b_claude)));
    EXPECT_EQ(s.text("usage-sessions").toStdString(), usage_sessions_text(3));
    const std::string b_name = s.model().device_choices().at(0).name;
    s.choose_device([&](const QString& t) { return t.toStdString() == b_name; });
    EXPECT_EQ(s.model().scope().device_id, peer);
    EXPECT_EQ(totals_of(s.model().view_summary()), b_claude);
    s.choose_device([](const QString& t) { return t == usage_tr("All devices"); });
    ASSERT_NO_FATAL_FAILURE(s.click("usage-nav-overview"));
    EXPECT_EQ(totals_of(s.model().view_summary()), a_claude + a_codex + b_claude);
    testing::save_shot(s.dialog, "usage-devices-all");
    const auto with_b = s.model().snapshots();
    ASSERT_FALSE(with_b[1].events.empty());

    // b stopped: "Updating…" until the wait ends, then b's threads (none)
    // stand in: nothing of b and no live limits of it.
    ASSERT_TRUE(serve_b.stop());
    ASSERT_NO_FATAL_FAILURE(s.click("usage-refresh"));
    ASSERT_NE(s.find("usage-live-updating"), nullptr);
    EXPECT_EQ(s.text("usage-live-updating"), usage_tr("Updating…"));
    testing::save_shot(s.dialog, "usage-devices-updating");
    ASSERT_TRUE(s.settled()) << serve_a.err();
    EXPECT_EQ(s.find("usage-live-updating"), nullptr);
    ASSERT_EQ(s.model().snapshots().size(), 2u);
    EXPECT_EQ(s.model().snapshots()[1].device_id, peer);
    EXPECT_TRUE(s.model().snapshots()[1].events.empty());
    EXPECT_TRUE(s.model().snapshots()[1].limits.empty());
    EXPECT_EQ(totals_of(s.model().view_summary()), a_claude + a_codex);

    // Stopped again; a second refresh after it resumed overtakes the
    // first: whichever answer comes last, the panel keeps the second's.
    ASSERT_NO_FATAL_FAILURE(s.click("usage-refresh"));
    const uint64_t first = s.model().generation();
    ASSERT_EQ(::kill(serve_b.pid(), SIGCONT), 0);
    ASSERT_NO_FATAL_FAILURE(s.click("usage-refresh"));
    EXPECT_EQ(s.model().generation(), first + 1);
    ASSERT_TRUE(s.settled()) << serve_a.err() << serve_b.err();
    EXPECT_EQ(totals_of(s.model().view_summary()), a_claude + a_codex + b_claude);
    EXPECT_FALSE(s.model().snapshots()[1].limits.empty());
    const auto kept = s.model().snapshots();
    // Past the first one's wait: its late answer, if any, changes nothing.
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(core::kDeviceUsageLimit).count()) + 2000);
    EXPECT_EQ(s.model().snapshots(), kept);
    EXPECT_EQ(s.model().generation(), first + 1);
    EXPECT_EQ(totals_of(s.model().view_summary()), a_claude + a_codex + b_claude);
    s.dialog->close();
  }
}

// Runs the test above in a fresh user and network namespace.
TEST_F(UsageOfDevices, APairedDeviceSharingItsUsage) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("UsageOfDevices.InNamespace", std::chrono::seconds(900));
}

}  // namespace
}  // namespace mirvane::desktop
