// Extension calls against the bridge state of this process, with a
// connection registered by hand in place of a session: what goes out, what
// comes back, and that no pending entry outlives its call.
#include "core/links/browser_bridge/extension_call.h"

#include "base/codec/codec.h"
#include "base/runtime.h"
#include "eventually.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

std::string error_text(const ExtensionReply& r) {
  const auto* e = std::get_if<ExtensionError>(&r);
  return e ? e->text() : std::string("(a result)");
}

size_t pending_calls() {
  auto state = browser_bridge_state();
  std::lock_guard lock(state->mu);
  return state->pending.size();
}

// A connection registered by hand, withdrawn at the end of its scope as
// a session withdraws its own: the bridge state is the process's, and the
// cases after this one find no extension connected.
class StandIn {
 public:
  StandIn() : queue_(std::make_shared<BridgeQueue>(base::agent_runtime().executor())) {
    auto state = browser_bridge_state();
    std::lock_guard lock(state->mu);
    ExtensionConnection c;
    c.queue = queue_;
    c.connection_number = number_ = state->next_connection_number++;
    state->current = std::move(c);
  }
  ~StandIn() {
    queue_->close();
    auto state = browser_bridge_state();
    std::lock_guard lock(state->mu);
    if (state->current && state->current->connection_number == number_) state->current.reset();
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  BridgeQueue* operator->() const { return queue_.get(); }
  BridgeQueue& operator*() const { return *queue_; }

 private:
  std::shared_ptr<BridgeQueue> queue_;
  uint64_t number_ = 0;
};

ExtensionReply call(std::string tool, std::string_view args, std::string session,
                    std::vector<std::string> sites = {}) {
  return testing::run_async(
      browser_extension_call(std::move(tool), codec::parse_value(args).value(), std::move(session), std::move(sites)));
}

// The one message the queue holds once it arrives.
std::string next_message(BridgeQueue& queue) {
  std::string out;
  EXPECT_TRUE(testing::eventually([&] {
    bool closed = false;
    auto items = queue.take(closed);
    if (items.empty()) return false;
    out = items.front();
    return true;
  }));
  return out;
}

TEST(ExtensionCall, RefusalsOfTheBridgeItself) {
  browser_bridge_stop_session("stopped");
  EXPECT_EQ(error_text(call("browser_tabs", "{}", "stopped")),
            "stopped_by_user: the person stopped the browser in this conversation; wait for them");
  EXPECT_EQ(error_text(call("browser_tabs", "{}", "s")), "not_connected: Mirvane Browser Extension is not connected");

  StandIn queue;
  EXPECT_EQ(error_text(call("browser_tabs", "{}", "stopped")),
            "stopped_by_user: the person stopped the browser in this conversation; wait for them");
  // The host could not hand the browser this message.
  const std::string big = R"({"text":")" + std::string(1024 * 1024, 'x') + "\"}";
  EXPECT_EQ(error_text(call("browser_type", big, "s")), "failed: browser extension call is too large");
  queue->close();
  EXPECT_EQ(error_text(call("browser_tabs", "{}", "s")), "not_connected: browser extension connection closed");
  EXPECT_EQ(pending_calls(), 0u);
}

TEST(ExtensionCall, MessageShapeAndDeliveredResults) {
  StandIn queue;
  const std::regex shape(
      R"re(\{"type":"call","id":"([0-9a-f]{32})","tool":"browser_click","args":(.*),"session":"s 1"\})re");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"null", R"({"_sites":["https://a.example","https://b.example"]})"},
      {R"(["x"])", R"({"_sites":["https://a.example","https://b.example"]})"},
      {R"({"a":1,"_sites":"old","b":2})", R"({"a":1,"_sites":["https://a.example","https://b.example"],"b":2})"},
  };
  std::string last_id;
  for (const auto& [args, sent] : cases) {
    auto started = testing::start_async(browser_extension_call(
        "browser_click", codec::parse_value(args).value(), "s 1", {"https://a.example", "https://b.example"}));
    const std::string message = next_message(*queue);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, shape)) << message;
    EXPECT_EQ(m[2].str(), sent);
    EXPECT_NE(m[1].str(), last_id);
    last_id = m[1].str();
    // The session's part: take the entry, then deliver.
    std::optional<base::OneShotSender<ExtensionReply>> slot;
    {
      auto state = browser_bridge_state();
      std::lock_guard lock(state->mu);
      auto it = state->pending.find(last_id);
      ASSERT_NE(it, state->pending.end());
      slot.emplace(std::move(it->second));
      state->pending.erase(it);
    }
    slot->send(ExtensionReply(codec::parse_value(R"({"done":"clicked"})").value()));
    ExtensionReply r = started.get();
    ASSERT_TRUE(std::holds_alternative<codec::Value>(r)) << error_text(r);
    EXPECT_EQ(std::get<codec::Value>(r).find("done")->as_string(), "clicked");
  }
  // A slot dropped without a reply.
  auto started = testing::start_async(browser_extension_call("browser_tabs", codec::Value(), "s 1", {}));
  (void)next_message(*queue);
  {
    auto state = browser_bridge_state();
    std::lock_guard lock(state->mu);
    state->pending.clear();
  }
  EXPECT_EQ(error_text(started.get()), "failed: browser extension dropped the request");
  EXPECT_EQ(pending_calls(), 0u);
}

TEST(ExtensionCall, AnUnansweredCallEndsAtTheLimitAndLeavesNothingPending) {
  StandIn queue;
  auto started = testing::start_async(
      browser_extension_call("browser_tabs", codec::Value(), "s 1", {}, std::chrono::milliseconds(300)));
  EXPECT_FALSE(next_message(*queue).empty());
  EXPECT_EQ(error_text(started.get()), "timeout: browser extension call timed out");
  EXPECT_EQ(pending_calls(), 0u);
  // A result that comes after the limit finds no call to answer.
  auto state = browser_bridge_state();
  std::lock_guard lock(state->mu);
  EXPECT_TRUE(state->pending.empty());
}

}  // namespace
}  // namespace mirvane::core
