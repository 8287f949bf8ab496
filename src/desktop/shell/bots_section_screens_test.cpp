// A picture of the sidebar's Bots section over a hand-made state, drawn
// after the test checked its rows: a bot with unread replies, one at work,
// a cloud bot and a group chat, the pointer over a row.
#include "desktop/shell/sidebar_view.h"

#include "core/model/bots/bot_records.h"
#include "core/model/threads/group_message.h"
#include "desktop/bots/bots_section.h"
#include "desktop/kit/kit_context.h"
#include "desktop/mirror/mirror_state.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Holds the state, panel and sidebar that the test draws from. Tests fill `state_` by hand, then
// call `refresh()` to bring the rows up to date.
class BotsSectionScreen : public ::testing::Test {
 protected:
  // The panel reads and writes through callbacks that both return `state_`, so a direct edit to
  // `state_` is what the panel sees next.
  BotsSectionScreen() : panel_([this] { return &state_; }) {
    panel_.set_state_writer([this] { return &state_; });
    core::Workspace ws;
    ws.id = "ws";
    state_.store.workspaces.push_back(ws);
    state_.store.prefs.sidebar_tabs = core::SidebarTabs{true, true, true, false};
    panel_.set_workspace("ws", std::nullopt);
    sidebar_ = std::make_unique<SidebarView>(panel_, icons_, nullptr);
    sidebar_->set_kit(&kit_);
    sidebar_->resize(300, 640);
    // The zero timer puts the refresh off to the next turn of the event loop, so rows are not
    // rebuilt while the panel is still signalling. With the sidebar as context, a pending refresh
    // is dropped once the sidebar is gone.
    panel_.changed.connect([this] { QTimer::singleShot(0, sidebar_.get(), [this] { refresh(); }); });
  }
  void refresh() { sidebar_->refresh(state_.store.prefs.sidebar_layout, false, "Work", std::nullopt, false); }

  // The reference points into `bots_` and holds only until the next call, which may move the
  // vector's elements. Set extra fields on it at once.
  core::Bot& bot(const std::string& id, const std::string& name, const std::string& avatar, uint64_t created) {
    core::Bot b;
    b.id = id;
    b.name = name;
    b.avatar = avatar;
    b.agent = "claude";
    b.access = core::AccessLevel::edit;
    b.workspace = "ws";
    b.created_at = created;
    bots_.push_back(b);
    return bots_.back();
  }
  // A chat of `members` whose member threads are `threads`, with one
  // message of `from`.
  void chat(uint64_t id, std::optional<std::string> of, std::vector<std::string> members,
            std::map<std::string, uint64_t> threads, std::optional<std::string> from, std::string text,
            uint64_t updated, std::string title = "") {
    core::Thread t;
    t.id = id;
    t.title = title.empty() ? "chat " + std::to_string(id) : title;
    t.workspace = "ws";
    // With no bot here the thread stands for a group chat.
    t.bot = std::move(of);
    t.updated_at = updated;
    core::Chat c;
    codec::Value list = codec::Value::array();
    for (auto& m : members) list.push_back(codec::Value(m));
    c.value.set("bots", std::move(list));
    codec::Value ids = codec::Value::object();
    for (auto& [bot, thread] : threads) ids.set(bot, codec::Value(thread));
    c.value.set("members", std::move(ids));
    core::GroupMessage m;
    m.from = std::move(from);
    m.text = std::move(text);
    m.at = updated;
    codec::Value msgs = codec::Value::array();
    msgs.push_back(core::record_value(m));
    c.value.set("messages", std::move(msgs));
    t.group = std::move(c);
    state_.store.threads.push_back(std::move(t));
  }
  // Works the rows out from `state_` on each call, apart from the widget's own items. An unknown
  // id records a failure and returns a default look, so the test runs on.
  BotsRowLook look_of(const std::string& id) {
    for (const auto& e : bots_section_entries(state_, std::string("ws"))) {
      BotsRowLook look = bots_row_look(state_, e, std::nullopt);
      if (look.id == id) return look;
    }
    ADD_FAILURE() << "no row " << id;
    return {};
  }

  // Order matters: members are destroyed in reverse, so `sidebar_` goes before the panel, icons
  // and kit it was given, and `app_` outlives every widget.
  testing::OffscreenApp app_;
  MirrorState state_;
  AgentPanel panel_;
  SvgRenderCache icons_;
  KitContext kit_;
  std::unique_ptr<SidebarView> sidebar_;
  std::vector<core::Bot> bots_;
};

TEST_F(BotsSectionScreen, UnreadWorkingCloudAndAHoveredRow) {
  bot("bot_ada", "Ada", "mascot:cat:red", 100);
  bot("bot_bob", "Bob", "mascot:panda:blue", 200);
  bot("bot_cy", "Cy", "mascot:fox:orange", 300).cloud = core::CloudAgent{"brindlow", "a1", ""};
  // Records are made only after the loop's bots are complete, Cy's cloud agent included.
  for (const core::Bot& b : bots_) state_.store.bots.push_back(core::record_value(b));
  // A fixed time keeps the chats' ages relative to each other: Bob's is newest at 30 seconds
  // before, then Ada's at 60, the group's at 120 and Cy's at 600.
  const uint64_t now = 1'800'000'000;
  chat(101, "bot_ada", {"bot_ada"}, {{"bot_ada", 101}}, "bot_ada", "All **42 tests** pass.", now - 60);
  chat(102, "bot_bob", {"bot_bob"}, {{"bot_bob", 102}}, std::nullopt, "Run the benchmarks.", now - 30);
  chat(103, "bot_cy", {"bot_cy"}, {{"bot_cy", 103}}, "bot_cy", "The pull request is open.", now - 600);
  // Here the member threads, 105 and 106, differ from the chat's own id 104; the single-bot chats
  // above name themselves.
  chat(104, std::nullopt, {"bot_ada", "bot_bob"}, {{"bot_ada", 105}, {"bot_bob", 106}}, "bot_ada",
       "Plan is ready; @Bob takes the build.", now - 120, "Release crew");
  // Both sets hold thread ids: 101 makes Ada unread but not working, 102 makes Bob working.
  state_.unread.insert(101);
  state_.running.insert(102);
  panel_.set_sidebar_tab(SidebarSection::Bots);
  refresh();
  sidebar_->show();

  // Waits for Ada's row; the other rows are then checked once, without waiting.
  ASSERT_TRUE(testing::ui_eventually([&] { return sidebar_->row_item("bot-bot_ada") != nullptr; }));
  for (const char* id : {"bot-bot_bob", "bot-bot_cy", "group-104"}) EXPECT_NE(sidebar_->row_item(id), nullptr) << id;
  EXPECT_TRUE(look_of("bot-bot_ada").unread);
  EXPECT_FALSE(look_of("bot-bot_ada").working);
  EXPECT_TRUE(look_of("bot-bot_bob").working);
  EXPECT_TRUE(look_of("bot-bot_cy").cloud);
  EXPECT_EQ(look_of("group-104").members.size(), 2u);
  EXPECT_EQ(sidebar_->row_item("bot-bot_ada")->text(), "Ada");

  // The pointer rests over the group's row, which draws itself hovered.
  QListWidget* list = sidebar_->list();
  QListWidgetItem* item = sidebar_->row_item("group-104");
  // The rectangle is in viewport coordinates, so the move below goes to the viewport, not the
  // list.
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseMove(list->viewport(), at);
  ASSERT_EQ(list->itemAt(at), item);
  testing::save_shot(sidebar_.get(), "bots-section");
}

}  // namespace
}  // namespace mirvane::desktop
