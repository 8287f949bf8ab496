// The overview popover's sub-pages on Qt's offscreen platform, over a hub
// state of the test's own: a Ready agent row turns the popover into the
// composer's model picker (the same picker, loaded with the thread's
// choice), which stays through hub updates and closes the popover once a
// pick completes the choice; rows that cannot open it do nothing; a group
// chat's row shows its members' avatars.
#include "desktop/overview/overview_panel.h"

#include "core/model/bots/bot_records.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/composer/model_picker_view.h"
#include "desktop/overview/agent_row_state.h"
#include "desktop/shell/chat_avatars.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

core::Bot bot(const std::string& id, std::optional<core::CloudAgent> cloud = std::nullopt) {
  core::Bot b;
  b.id = id;
  b.name = "Bot " + id;
  b.avatar = "B";
  b.agent = "claude";
  b.access = core::AccessLevel::full;
  b.cloud = std::move(cloud);
  return b;
}

core::Thread thread(uint64_t id, std::optional<std::string> of_bot) {
  core::Thread t;
  t.id = id;
  t.title = "thread " + std::to_string(id);
  t.agent = "claude";
  t.access = core::AccessLevel::full;
  t.bot = std::move(of_bot);
  return t;
}

struct PanelFixture {
  PanelFixture() {
    state.store.bots.push_back(core::record_value(bot("b")));
    state.store.bots.push_back(core::record_value(bot("c", core::CloudAgent{"brindlow", "a1", ""})));
    core::Thread own = thread(1, "b");
    own.model = "opus";
    state.store.threads.push_back(own);
    state.store.threads.push_back(thread(2, "c"));
    zorbel::AgentInfo claude;
    claude.id = "claude";
    claude.available = true;
    state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{claude};
    state.store.prefs.enabled_agents = {"claude"};
    picker.start_listing = [this](const ModelListing& l) { listings.push_back(l); };

    OverviewHooks hooks;
    hooks.state = [this] { return &state; };
    hooks.inputs = [this] {
      OverviewInputs in;
      in.selected_thread = selected;
      in.agent_row = agent_row_state(state, selected, std::nullopt);
      in.local_device_name = "here";
      return in;
    };
    hooks.run = [this](const OverviewRow& row) {
      ran.push_back(row.id);
      return true;
    };
    hooks.model_picker = [this] { return &picker; };
    hooks.group_members = [this](const core::Chat& chat) { return group_avatar_members(state, chat); };
    panel = std::make_unique<OverviewPanel>(kit, std::move(hooks), nullptr);
  }
  // What the popover shows: a replaced page is hidden until it is deleted.
  template <typename W = QWidget>
  W* shown(const char* id) const {
    for (W* w : panel->findChildren<W*>(id))
      if (w->isVisibleTo(panel.get())) return w;
    return nullptr;
  }
  QWidget* row(const char* id) const { return shown(id); }
  ModelPickerView* view() const { return shown<ModelPickerView>("model-picker-view"); }
  // Answers the picker's listings with one model without efforts (a pick
  // of it completes the choice).
  void answer_listings() {
    zorbel::ModelInfo m;
    m.id = "opus";
    m.name = "Opus";
    m.is_default = true;
    for (const ModelListing& l : listings) picker.finish_listing(l, std::vector<zorbel::ModelInfo>{m});
    listings.clear();
  }

  testing::OffscreenApp app;
  // The chosen agent pictures live in this test's own home.
  testing::TempHome home;
  KitContext kit;
  MirrorState state;
  ModelPicker picker;
  std::vector<ModelListing> listings;
  std::optional<uint64_t> selected = 1;
  std::vector<std::string> ran;
  std::unique_ptr<OverviewPanel> panel;
};

TEST(OverviewPanel, TheAgentRowTurnsThePopoverIntoTheComposersPicker) {
  PanelFixture f;
  f.panel->show_for(nullptr);
  ASSERT_TRUE(f.row("overview-bot-model"));
  EXPECT_EQ(f.panel->width(), 320);
  QTest::mouseClick(f.row("overview-bot-model"), Qt::LeftButton);
  ASSERT_TRUE(f.panel->model_picker_shown());
  EXPECT_TRUE(f.panel->isVisible());
  EXPECT_EQ(f.panel->page().kind, OverviewPageKind::ModelPicker);
  ModelPickerView* view = f.view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(f.row("overview-bot-model"));
  // The picker drawn whole, on the thread's agent and model.
  EXPECT_GE(f.panel->width(), view->width());
  EXPECT_EQ(f.picker.agent(), "claude");
  EXPECT_EQ(f.picker.model(), std::optional<std::string>("opus"));
  EXPECT_TRUE(f.ran.empty());

  // Hub updates keep the same view (and what is typed in it).
  view->search()->setText("op");
  f.panel->refresh();
  EXPECT_EQ(f.view(), view);
  EXPECT_EQ(view->search()->text(), "op");

  // A pick that completes the choice closes the popover.
  f.answer_listings();
  f.picker.set_search("");
  f.answer_listings();
  ASSERT_FALSE(f.picker.visible_entries().rows.empty());
  f.picker.pick_index(0);
  EXPECT_FALSE(f.panel->isVisible());
  EXPECT_FALSE(f.panel->model_picker_shown());

  // Opened again from the header: the overview page, 320 px wide.
  f.panel->show_for(nullptr);
  EXPECT_EQ(f.panel->page().kind, OverviewPageKind::Bot);
  EXPECT_EQ(f.panel->width(), 320);
  // A pick made now (the composer's own popover) leaves the overview be.
  f.picker.pick_index(0);
  EXPECT_TRUE(f.panel->isVisible());

  // Another bot selected while the picker shows: back to the overview.
  ASSERT_TRUE(f.panel->show_model_picker(nullptr));
  EXPECT_TRUE(f.view());
  f.panel->leave_subpage();
  EXPECT_EQ(f.panel->page().kind, OverviewPageKind::Bot);
  EXPECT_TRUE(testing::ui_eventually([&] { return f.view() == nullptr; }));
  f.panel->close_overview();
}

// The agent row leads with the agent's shared icon: its built-in mark, and
// the picture chosen for it once that is decoded.
TEST(OverviewPanel, TheAgentRowLeadsWithTheAgentsOwnIcon) {
  PanelFixture f;
  f.panel->show_for(nullptr);
  auto lead = [&f]() -> QImage {
    QWidget* row = f.row("overview-bot-model");
    auto* label = row ? row->findChild<QLabel*>("overview-row-lead") : nullptr;
    return label ? label->pixmap().toImage() : QImage();
  };
  SvgRenderCache renders;
  const QImage mark = builtin_agent_icon(renders, "claude", 16, false, f.panel->devicePixelRatioF(), Qt::gray).toImage();
  ASSERT_FALSE(mark.isNull());
  EXPECT_EQ(lead(), mark);

  testing::TempDir dir;
  const std::filesystem::path blue = dir.path() / "blue.png";
  QImage picture(30, 30, QImage::Format_ARGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(blue.string())));
  ASSERT_TRUE(f.kit.agent_pictures.set("claude", blue, 1).ok());
  f.panel->refresh();
  EXPECT_TRUE(testing::ui_eventually([&] {
    const QImage shown = lead();
    return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb() == QColor(Qt::blue).rgb();
  }));
  f.panel->close_overview();
}

TEST(OverviewPanel, RowsThatCannotOpenThePickerLeaveThePopoverAsItWas) {
  PanelFixture f;
  // A busy thread's row is inert.
  f.state.running.insert(1);
  f.panel->show_for(nullptr);
  QTest::mouseClick(f.row("overview-bot-model"), Qt::LeftButton);
  EXPECT_FALSE(f.panel->model_picker_shown());
  EXPECT_TRUE(f.row("overview-bot-model"));
  f.state.running.clear();
  f.panel->close_overview();
  // A cloud bot's model is not chosen here: nothing opens.
  f.selected = 2;
  EXPECT_FALSE(f.panel->show_model_picker(nullptr));
  EXPECT_FALSE(f.panel->isVisible());
  EXPECT_EQ(f.picker.agent(), "");
  // The access row's page replaces the picker page.
  f.selected = 1;
  ASSERT_TRUE(f.panel->show_model_picker(nullptr));
  EXPECT_TRUE(f.panel->isVisible());
  f.panel->close_overview();
  f.panel->show_for(nullptr);
  QTest::mouseClick(f.row("overview-bot-access"), Qt::LeftButton);
  EXPECT_TRUE(f.panel->permissions());
  EXPECT_FALSE(f.panel->model_picker_shown());
  f.panel->close_overview();
}

TEST(OverviewPanel, AGroupRowShowsItsMembersAvatars) {
  PanelFixture f;
  core::Group g;
  g.id = "crew";
  g.name = "Crew";
  g.bots = {"b", "gone", "c"};
  f.state.store.groups.push_back(core::record_value(g));
  core::Thread chat = thread(3, std::nullopt);
  codec::Value bots = codec::Value::array();
  for (const auto& id : g.bots) bots.push_back(codec::Value(id));
  chat.group = core::Chat{};
  chat.group->value.set("bots", std::move(bots));
  chat.group->value.set("messages", codec::Value::array());
  chat.group->value.set("group", codec::Value("crew"));
  f.state.store.threads.push_back(chat);
  f.selected = 3;
  f.panel->show_for(nullptr);
  ASSERT_EQ(f.panel->page().kind, OverviewPageKind::Group);
  QWidget* row = f.row("overview-group");
  ASSERT_TRUE(row);
  auto* stack = row->findChild<AvatarStackWidget*>("overview-group-stack");
  ASSERT_TRUE(stack);
  // The bots the state knows, the deleted one left out.
  EXPECT_EQ(stack->shown(), 2u);
  f.panel->close_overview();
}

}  // namespace
}  // namespace mirvane::desktop
