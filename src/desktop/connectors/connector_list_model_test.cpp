/*
 * Drives the connector list model without a service or a browser. The fake host queues each call
 * until a test answers or fails it, which lets a test change the device, start a second flow or
 * destroy the model while a reply is outstanding. Replies run synchronously inside `answer` and
 * `fail`, so their effects can be checked on the next line. The cases follow the connect flow to
 * each of its ends, then the account operations, then the replies that must be dropped.
 */
#include "desktop/connectors/connector_list_model.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace pelluro = core::pelluro;

// The list's calls held until the test answers them, and what the list
// told its host.
struct Host {
  // One held request. Its params are kept as JSON text, so the expectations also pin the order of
  // the members, with "device" last.
  struct Call {
    std::string method;
    std::string params;
    std::function<void(base::Result<codec::Value>)> done;
  };
  std::deque<Call> calls;
  std::vector<std::string> notices, errors, opened;
  int reloads = 0;

  // The functions capture this Host by address, so it must stay in place and outlive the model
  // that uses them.
  ConnectorListHost host() {
    ConnectorListHost h;
    h.call = [this](std::string method, codec::Value params, std::function<void(base::Result<codec::Value>)> done) {
      calls.push_back({std::move(method), codec::to_json(params).value(), std::move(done)});
    };
    h.notice = [this](const std::string& t) { notices.push_back(t); };
    h.error = [this](const std::string& t) { errors.push_back(t); };
    h.reload = [this] { ++reloads; };
    h.open_address = [this](const std::string& u) { opened.push_back(u); };
    return h;
  }
  // Answers the oldest call with `json`, or fails it with `error`.
  void answer(const std::string& json) {
    ASSERT_FALSE(calls.empty());
    // The call leaves the queue before it is answered, because the reply may itself queue the next
    // one; afterwards the queue holds just what is still open.
    Call c = std::move(calls.front());
    calls.pop_front();
    c.done(codec::parse_value(json).value());
  }
  void fail(const std::string& error) {
    ASSERT_FALSE(calls.empty());
    Call c = std::move(calls.front());
    calls.pop_front();
    c.done(base::Error(error));
  }
  std::string last_notice() const { return notices.empty() ? "<none>" : notices.back(); }
  std::string last_error() const { return errors.empty() ? "<none>" : errors.back(); }
};

// Holds the title "Gmail" for "gmail", which the notices must show when the card brings no title
// of its own.
pelluro::Overview overview() {
  pelluro::Overview o;
  pelluro::ConnectorInfo gmail;
  gmail.name = "gmail";
  gmail.title = "Gmail";
  o.connectors = {gmail};
  return o;
}

// Has no title on purpose, so the flow falls back to the overview's.
constexpr const char* kCard = R"({"session_id":"s1","connector":"gmail","connect_url":"https://auth.example/s1"})";

struct ConnectorListModelTest : ::testing::Test {
  Host host;
  // Declared after `host`, so it is built from a complete host and destroyed before it.
  ConnectorListModel list{host.host()};
  void SetUp() override {
    list.set_device(std::string("peer:b"));
    list.set_overview(overview(), false);
    // The device change above has cleared both lines through the host; dropping those entries
    // leaves each test only its own.
    host.notices.clear();
    host.errors.clear();
  }
};

TEST_F(ConnectorListModelTest, ConnectRunsThroughTheBrowserToConnected) {
  list.start_connect("gmail", std::nullopt);
  EXPECT_EQ(list.connecting(), "gmail");
  EXPECT_EQ(host.last_notice(), "Opening browser to authorize Gmail…");
  EXPECT_EQ(host.last_error(), "");
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].method, "connectors.connect");
  EXPECT_EQ(host.calls[0].params, R"({"connector":"gmail","device":"peer:b"})");
  host.answer(kCard);
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://auth.example/s1"});
  EXPECT_EQ(host.last_notice(), "Waiting for Gmail authorization in your browser…");
  // A missing or unknown status counts as pending: each of the three replies must lead to one more
  // wait with the same params. The fourth wait then gets "connected".
  for (const char* pending : {R"({"status":"pending"})", R"({})", R"({"status":"weird"})"}) {
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].method, "connectors.wait");
    EXPECT_EQ(host.calls[0].params, R"({"session_id":"s1","connector":"gmail","timeout_secs":40,"device":"peer:b"})");
    host.answer(pending);
  }
  EXPECT_EQ(list.connecting(), "gmail");
  host.answer(R"({"status":"connected"})");
  EXPECT_EQ(list.connecting(), std::nullopt);
  EXPECT_EQ(host.last_notice(), "Gmail connected.");
  EXPECT_EQ(host.reloads, 1);
  // No further wait may follow the end of a flow.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ConnectorListModelTest, ReconnectSendsTheConnectionAndTheCardsOwnConnectorAndTitle) {
  // With no device chosen, the params below must carry no "device" member at all.
  list.set_device(std::nullopt);
  list.set_overview(overview(), false);
  list.start_connect("gmail", std::string("cn-7"));
  EXPECT_EQ(host.calls[0].params, R"({"connector":"gmail","connection_id":"cn-7"})");
  // The card differs from the request in connector and title, and the notice and the wait must
  // both use the card's values. The plain http link also shows that https is not required.
  host.answer(R"({"session_id":"s2","connector":"gmail_work","title":"Work Mail","connect_url":"http://127.0.0.1:9/c"})");
  EXPECT_EQ(host.last_notice(), "Waiting for Work Mail authorization in your browser…");
  EXPECT_EQ(host.calls[0].params, R"({"session_id":"s2","connector":"gmail_work","timeout_secs":40})");
}

TEST_F(ConnectorListModelTest, FlowEndings) {
  struct Case {
    const char* name;
    std::function<void(Host&)> run;
    std::string error;
    // Links opened by the end of the case: 0 when the connect step fails, 1 when the flow ends
    // after the card's link was opened.
    size_t opened;
  };
  const std::vector<Case> cases = {
      {"connect fails", [](Host& h) { h.fail("Pelluro is not configured"); }, "Pelluro is not configured", 0},
      {"no link", [](Host& h) { h.answer(R"({"session_id":"s1","connector":"gmail"})"); },
       "Could not get an authorization link.", 0},
      {"no session", [](Host& h) { h.answer(R"({"session_id":"","connect_url":"https://a/b"})"); },
       "Could not get an authorization link.", 0},
      {"ill-shaped card", [](Host& h) { h.answer(R"([1,2])"); }, "Could not get an authorization link.", 0},
      {"not a web address",
       [](Host& h) { h.answer(R"({"session_id":"s1","connect_url":"file:///etc/passwd"})"); },
       "This link is not a web address, so it was not opened.", 0},
      {"expired with a next step",
       [](Host& h) {
         h.answer(kCard);
         h.answer(R"({"status":"expired","next_step":"Start again from Settings."})");
       },
       "Start again from Settings.", 1},
      {"failed without one",
       [](Host& h) {
         h.answer(kCard);
         // The next step is a number, not text, so the fixed sentence is shown instead.
         h.answer(R"({"status":"failed","next_step":3})");
       },
       "Authorization did not complete.", 1},
      {"wait fails",
       [](Host& h) {
         h.answer(kCard);
         h.fail("session gone");
       },
       "session gone", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host and model for each case, so that counts and last lines cannot carry over from the
    // one before.
    Host h;
    ConnectorListModel m(h.host());
    m.set_overview(overview(), false);
    m.start_connect("gmail", std::nullopt);
    c.run(h);
    EXPECT_EQ(m.connecting(), std::nullopt);
    // Whatever the ending, the "Opening browser" or "Waiting for" notice must not stay behind.
    EXPECT_EQ(h.last_notice(), "");
    EXPECT_EQ(h.last_error(), c.error);
    EXPECT_EQ(h.opened.size(), c.opened);
    // Neither a failed connect nor a failed wait is tried again.
    EXPECT_TRUE(h.calls.empty());
    EXPECT_EQ(h.reloads, 0);
  }
}

TEST_F(ConnectorListModelTest, EightPendingWaitsEndQuietly) {
  list.start_connect("gmail", std::nullopt);
  host.answer(kCard);
  int waits = 0;
  // Each pending reply queues the next wait at once, so the loop stops by itself when the model
  // stops asking; the first wait is already queued when it begins.
  while (!host.calls.empty()) {
    ++waits;
    host.answer(R"({"status":"pending"})");
  }
  EXPECT_EQ(waits, kConnectorWaits);
  EXPECT_EQ(list.connecting(), std::nullopt);
  EXPECT_EQ(host.last_notice(), "");
  // Still the empty text from the start of the flow: running out of waits adds no error.
  EXPECT_EQ(host.last_error(), "");
}

TEST_F(ConnectorListModelTest, ADeviceChangeStopsTheFlowAndDropsItsReplies) {
  list.start_connect("gmail", std::nullopt);
  list.toggle_expanded("cn-1");
  list.ask_disconnect("cn-2");
  list.choose_category(std::string("mail"));
  list.choose_status(ConnectorStatusFilter::Connected);
  list.set_device(std::nullopt);
  EXPECT_EQ(list.connecting(), std::nullopt);
  EXPECT_TRUE(list.expanded().empty());
  EXPECT_EQ(list.disconnect_confirm(), std::nullopt);
  EXPECT_EQ(list.category_filter(), std::nullopt);
  EXPECT_EQ(list.status_filter(), ConnectorStatusFilter::All);
  EXPECT_EQ(list.overview(), std::nullopt);
  // Counted after the change, which itself clears both lines; from here on the late card must add
  // nothing.
  const size_t notices = host.notices.size(), errors = host.errors.size();
  host.answer(kCard);
  EXPECT_TRUE(host.opened.empty());
  EXPECT_EQ(host.notices.size(), notices);
  EXPECT_EQ(host.errors.size(), errors);
  // A dropped card must not start the waiting either.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ConnectorListModelTest, ASecondFlowReplacesTheFirst) {
  list.start_connect("gmail", std::nullopt);
  host.answer(kCard);
  // This wait stays unanswered, so the second flow's connect is queued behind it.
  ASSERT_EQ(host.calls.size(), 1u);  // the first flow's wait
  list.start_connect("gmail", std::string("cn-1"));
  const size_t notices = host.notices.size();
  // Goes to the oldest call, the first flow's wait. The device is unchanged, so only the flow
  // number can reject this "connected"; if it got through, the second flow would end and the list
  // reload.
  host.answer(R"({"status":"connected"})");
  EXPECT_EQ(host.notices.size(), notices);
  EXPECT_EQ(list.connecting(), "gmail");
  EXPECT_EQ(host.reloads, 0);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].method, "connectors.connect");
}

TEST_F(ConnectorListModelTest, DisconnectAndAccess) {
  list.toggle_expanded("cn-1");
  list.ask_disconnect("cn-1");
  EXPECT_EQ(list.disconnect_confirm(), "cn-1");
  // The confirmation and the open block must be gone before the reply is given.
  list.disconnect("cn-1");
  EXPECT_EQ(list.disconnect_confirm(), std::nullopt);
  EXPECT_TRUE(list.expanded().empty());
  EXPECT_EQ(host.calls[0].params, R"({"connection_id":"cn-1","device":"peer:b"})");
  EXPECT_EQ(host.calls[0].method, "connectors.disconnect");
  // A null result is still a success: the reply's content is not read, and the reload follows.
  host.answer("null");
  EXPECT_EQ(host.reloads, 1);
  list.disconnect("cn-2");
  host.fail("No such connection.");
  EXPECT_EQ(host.last_error(), "No such connection.");
  // Still the one from "cn-1": a failed disconnect does not reload.
  EXPECT_EQ(host.reloads, 1);

  struct Access {
    const char* reply;
    std::vector<std::string> opened;
    std::string error;
  };
  // An empty or missing link opens nothing and reports nothing; a link that is not a web address
  // gives an error and is not opened.
  for (const Access& a : std::vector<Access>{{R"({"add_url":"https://grant.example/x"})", {"https://grant.example/x"}, ""},
                                             {R"({"add_url":""})", {}, ""},
                                             {R"({})", {}, ""},
                                             {R"j({"add_url":"javascript:alert(1)"})j", {},
                                              "This link is not a web address, so it was not opened."}}) {
    SCOPED_TRACE(a.reply);
    host.opened.clear();
    host.errors.clear();
    list.grant_access("cn-3");
    EXPECT_EQ(host.calls[0].method, "connectors.access");
    EXPECT_EQ(host.calls[0].params, R"({"connection_id":"cn-3","device":"peer:b"})");
    host.answer(a.reply);
    EXPECT_EQ(host.opened, a.opened);
    EXPECT_EQ(host.last_error(), a.error);
    // Granting access does not reload the overview, so the count stays at the one from the
    // disconnect.
    EXPECT_EQ(host.reloads, 1);
  }

  // A reply for the former device is dropped.
  list.disconnect("cn-4");
  list.set_device(std::string("peer:c"));
  // The device change has just written the clearing text; without this the check below would find
  // it.
  host.errors.clear();
  host.fail("late");
  EXPECT_TRUE(host.errors.empty());
}

// The host outlives the model here, so the held reply is called when its model no longer exists.
// It must return before touching the model, neither opening the link nor adding a notice.
TEST_F(ConnectorListModelTest, RepliesAfterTheListIsGoneAreDropped) {
  auto gone = std::make_unique<ConnectorListModel>(host.host());
  gone->start_connect("gmail", std::nullopt);
  gone.reset();
  const size_t notices = host.notices.size();
  host.answer(kCard);
  EXPECT_TRUE(host.opened.empty());
  EXPECT_EQ(host.notices.size(), notices);
}

}  // namespace
}  // namespace mirvane::desktop
