// The deliverer against a webhook receiver on loopback, on SQLite and (when
// JOVIX_TEST_DATABASE_URL names a server) on PostgreSQL; times come from a test
// clock, signatures are checked with the openssl command.
#include "jovix/internal/delivery/delivery.h"
#include "jovix/internal/store/test_database.h"

#include "base/diag.h"
#include "eventually.h"
#include "loopback_http.h"
#include "temp_home.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace jovix::delivery {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

// A whole number of seconds, so tests can add milliseconds and know what integer division leaves:
// (kStart + 1234) / 1000 is 1'700'000'001.
constexpr int64_t kStart = 1'700'000'000'000;
// Test threads, deliverer threads and stores read the clock at the same time, so it is atomic. It
// is global because each store is opened with the address of a plain function. SetUp puts it back
// to kStart, and time moves only when a test moves it.
std::atomic<int64_t> g_now{kStart};
int64_t fake_now() { return g_now.load(); }

struct Seen {
  std::string event_id, type, signature, user_agent, content_type, body;
};

// A webhook receiver: records every request, answers with what `answer`
// says (status, body), and notes how many requests of one chat (the
// payload's "chat") were in flight at once. A closed receiver holds every
// request unanswered until it is opened.
class Receiver : public mirvane::testing::LoopbackHttp {
 public:
  using Answer = std::function<std::pair<int, std::string>(const Seen&)>;
  // The gate's expiry is the largest time point, so a wait on it ends through cancel() and not by
  // itself.
  Receiver()
      : LoopbackHttp([this](Socket& s, const Request& req, Response& res) { return answer(s, req, res); }),
        gate_(context(), asio::steady_timer::time_point::max()) {}
  // Stops the server while the members still exist. They are destroyed before the base class
  // destructor runs, and a handler still running then would use a dead mutex or timer.
  ~Receiver() { stop(); }
  std::string url() const { return LoopbackHttp::url("/hook"); }
  void set_answer(Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void close() { closed_ = true; }
  // Both steps are posted to the context the timer belongs to, because an asio timer must not be
  // used from two threads at once. The flag drops first, so a handler woken by the cancel leaves
  // its wait loop instead of waiting again.
  void open() {
    asio::post(context(), [this] {
      closed_ = false;
      gate_.cancel();
    });
  }
  std::atomic<int> overlaps{0};  // a chat's request arrived while another of it was open
  // Extra time each request stays open before its answer, in real time and not on the test clock.
  // It is a plain field, so set it before the first request arrives.
  std::chrono::milliseconds hold{0};

 private:
  asio::awaitable<bool> answer(Socket&, const Request& req, Response& res) {
    Seen seen{std::string(req["X-Jovix-Event-Id"]), std::string(req["X-Jovix-Event-Type"]),
              std::string(req["X-Jovix-Signature"]), std::string(req[http::field::user_agent]),
              std::string(req[http::field::content_type]), req.body()};
    std::string chat = nlohmann::json::parse(seen.body, nullptr, false).value("chat", "");
    std::pair<int, std::string> out;
    {
      // One lock covers the record, the overlap check and the answer callback. Callbacks therefore
      // run one at a time and may keep state of their own, but must not call seen() or
      // set_answer(), which take the same mutex. The lock is released before the first co_await.
      std::lock_guard lock(mu_);
      seen_.push_back(seen);
      // insert reports false when the chat is already in the set, which means an earlier request
      // of that chat has not been answered yet.
      if (!open_chats_.insert(chat).second) ++overlaps;
      out = answer_ ? answer_(seen) : std::pair<int, std::string>{204, ""};
    }
    while (closed_) co_await gate_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (hold.count() > 0) {
      asio::steady_timer t(context(), hold);
      co_await t.async_wait(asio::use_awaitable);
    }
    {
      // The chat is taken out before the response goes back. The sender may post the chat's next
      // event as soon as it has the answer, and that must not count as an overlap.
      std::lock_guard lock(mu_);
      open_chats_.erase(chat);
    }
    res.result(static_cast<http::status>(out.first));
    res.body() = out.second;
    co_return true;
  }

  std::mutex mu_;
  Answer answer_;
  std::vector<Seen> seen_;
  std::set<std::string> open_chats_;
  std::atomic<bool> closed_{false};
  asio::steady_timer gate_;  // never expires: cancelled to open the receiver
};

// What `openssl dgst` makes of the signed message, as lower-case hex.
std::string openssl_hmac(const mirvane::testing::TempDir& dir, const std::string& key,
                         const std::string& message) {
  // The message goes through a file so that quotes and non-ASCII bytes never meet the shell. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before openssl
  // reads them.
  const auto file = dir.path() / "message";
  std::ofstream(file, std::ios::binary) << message;
  // The key stands between single quotes on the command line, so it must not contain one itself.
  const std::string cmd = "openssl dgst -sha256 -hex -r -hmac '" + key + "' '" + file.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char buf[256] = {};
  std::string out;
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  // With -r the output is the digest, a blank and then the file name; cutting at the first blank
  // leaves the hex digits.
  return out.substr(0, out.find(' '));
}

// Runs each test once per dialect, with a fresh store, a captured log and a receiver on loopback.
// The order of the fields matters: rx_ comes last and is destroyed first, so its handlers end
// before the rest goes, and dir_ outlives what uses its files.
class DelivererTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    g_now = kStart;
    if (GetParam() == "postgres") {
      auto pg = store::testing::test_postgres_url();
      if (!pg) GTEST_SKIP() << store::testing::kNoTestDatabase;
      url_ = *pg;
      // A PostgreSQL database outlives the test, so rows of earlier runs are deleted through a
      // store of its own, which closes at the end of this branch. SQLite needs none of this, as
      // its file lies in a new temporary directory.
      auto s = store::Store::open({}, url_, &fake_now);
      ASSERT_TRUE(s.ok()) << s.error().full();
      for (const char* t : {"apps", "events", "accounts", "api_keys", "media", "login_sessions",
                            "links"}) {
        ASSERT_TRUE((*s)->exec({}, std::string("DELETE FROM ") + t).ok());
      }
    } else {
      url_ = (dir_.path() / "jovix.db").string();
    }
    auto s = store::Store::open({}, url_, &fake_now);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    box_ = *secret::Box::make("test key");
    // Deliverer threads may log while a test reads the text, so log_ is guarded by log_mu_ here
    // and in log().
    mirvane::base::set_log_sink([this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_ += line;
    });
  }
  // The sink captures this fixture, so it is removed before the fixture goes away.
  void TearDown() override {
    mirvane::base::set_log_sink(nullptr);
    st_.reset();
  }

  // The app's row gets only the sealed secret; the plain one stays in plain_secret_ for checking
  // signatures. A second call overwrites it, so it belongs to the app made last.
  store::App make_app(const std::string& url, bool disabled = false) {
    store::App a;
    a.id = secret::id("app_");
    a.owner_id = "usr_owner";
    a.name = "hooked";
    a.webhook_url = url;
    plain_secret_ = secret::new_webhook_secret();
    a.webhook_secret = box_.seal(plain_secret_);
    a.disabled = disabled;
    EXPECT_TRUE(st_->create_app({}, a).ok());
    return a;
  }
  // The chat serves as seq_key, which decides the sending order, and stands in the payload, where
  // Receiver reads it back. The text holds a multi-byte UTF-8 character, so the body and signature
  // checks cover more than ASCII.
  store::Event add(const std::string& app_id, const std::string& chat) {
    store::Event e;
    e.id = secret::id("evt_");
    e.app_id = app_id;
    e.type = "message.received";
    e.seq_key = chat;
    e.payload = "{\"chat\":\"" + chat + "\",\"id\":\"" + e.id + "\",\"text\":\"\xe4\xbd\xa0\"}";
    EXPECT_TRUE(st_->add_event({}, e).ok());
    return e;
  }
  // Finds the event through its owner, which works because make_app gives each app to the same
  // one. It sees at most 1000 rows. A missing event fails the test and yields an empty row, so the
  // caller can go on.
  store::EventRow row(const std::string& id) {
    auto rows = st_->list_owner_events({}, "usr_owner", "", "", 1000);
    EXPECT_TRUE(rows.ok());
    for (auto& r : *rows)
      if (r.id == id) return r;
    ADD_FAILURE() << "no event " << id;
    return {};
  }
  // Private addresses are allowed by default because the receiver itself listens on loopback.
  Config config(bool allow_private = true) {
    Config c;
    c.worker = "pod-a";
    c.user_agent = "jovix/0.1.0";
    c.allow_private = allow_private;
    c.timeout = 20s;
    return c;
  }
  std::string log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  mirvane::testing::TempDir dir_;
  std::string url_;
  std::unique_ptr<store::Store> st_;
  secret::Box box_;
  std::string plain_secret_;
  std::mutex log_mu_;
  std::string log_;
  Receiver rx_;
};

TEST_P(DelivererTest, PostsTheStoredPayloadSignedWithTheAppsSecret) {
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "acc_1:chat");
  // Moves the clock between queueing and sending, to show that the signature carries the time of
  // sending: second 1'700'000'001, not 1'700'000'000.
  g_now = kStart + 1234;
  Deliverer d(*st_, box_, config());
  EXPECT_EQ(d.round(), 1);
  auto seen = rx_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, e.payload);
  EXPECT_EQ(seen[0].event_id, e.id);
  EXPECT_EQ(seen[0].type, "message.received");
  EXPECT_EQ(seen[0].user_agent, "jovix/0.1.0");
  EXPECT_EQ(seen[0].content_type, "application/json");
  const std::string t = std::to_string((kStart + 1234) / 1000);
  // The signed message is the timestamp, a dot and the body, so the timestamp cannot be changed
  // without breaking the signature.
  const std::string want = "t=" + t + ",v1=" + openssl_hmac(dir_, plain_secret_, t + "." + e.payload);
  EXPECT_EQ(seen[0].signature, want);
  EXPECT_EQ(row(e.id).status, "delivered");
  EXPECT_EQ(d.round(), 0);
  EXPECT_EQ(rx_.seen().size(), 1u);
}

TEST_P(DelivererTest, TheAnswerDecidesDeliveredOrTriedAgain) {
  struct Case {
    int status;
    std::string body;
    std::string status_after;
    std::string error;
  };
  // 299 and 300 stand on either side of the border between success and failure. The last two cases
  // show that the stored error has the body's outer white space trimmed and is cut to 300
  // characters: 1000 come in, 300 are kept.
  const Case cases[] = {
      {200, "", "delivered", ""},
      {204, "", "delivered", ""},
      {299, "", "delivered", ""},
      {300, "", "pending", "HTTP 300: "},
      {404, "  not here \n", "pending", "HTTP 404: not here"},
      {500, std::string(1000, 'z'), "pending", "HTTP 500: " + std::string(300, 'z')},
  };
  store::App app = make_app(rx_.url());
  Deliverer d(*st_, box_, config());
  for (const Case& c : cases) {
    rx_.set_answer([&](const Seen&) { return std::pair<int, std::string>{c.status, c.body}; });
    // Each case uses its own chat, since an event still pending from an earlier case would hold
    // back later ones of the same chat. The clock stands still, so those earlier events are not
    // due again and the round counts just the new one.
    store::Event e = add(app.id, "chat-" + std::to_string(c.status));
    EXPECT_EQ(d.round(), 1) << c.status;
    store::EventRow r = row(e.id);
    EXPECT_EQ(r.status, c.status_after) << c.status;
    EXPECT_EQ(r.last_error, c.error) << c.status;
    if (c.status_after == "pending") {
      EXPECT_EQ(r.attempts, 1);
      // The first retry is due 5 seconds after the failed try.
      EXPECT_EQ(r.next_attempt_at, g_now.load() + 5000) << c.status;
    }
  }
}

// A webhook secret this process's key cannot open is the gateway's fault,
// not the receiver's: no try is charged, however often it happens, the
// event stays pending and the fault is logged once; with the right key the
// event goes out on its first counted try.
TEST_P(DelivererTest, ASecretTheKeyCannotOpenChargesNoTry) {
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "acc_1:chat");
  const secret::Box wrong = *secret::Box::make("another key");
  {
    Deliverer d(*st_, wrong, config());
    // Fifteen rounds are more than the thirteen tries an event gets, so it would have ended as
    // failed if these rounds were counted.
    for (int i = 0; i < 15; ++i) {
      // The round still counts the event, although nothing is posted for it.
      EXPECT_EQ(d.round(), 1) << i;
      const store::EventRow r = row(e.id);
      EXPECT_EQ(r.status, "pending");
      EXPECT_EQ(r.attempts, 0);
      EXPECT_GT(r.next_attempt_at, g_now.load());
      // Jumps to the moment the event is due again; otherwise the next round would find nothing.
      // After the loop the event is due at once for the deliverer with the right key.
      g_now = r.next_attempt_at;
    }
  }
  EXPECT_TRUE(rx_.seen().empty());
  const std::string logged = log();
  const std::string line = "cannot open the app's webhook secret";
  const size_t first = logged.find(line);
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << logged;

  Deliverer right(*st_, box_, config());
  EXPECT_EQ(right.round(), 1);
  ASSERT_EQ(rx_.seen().size(), 1u);
  const store::EventRow r = row(e.id);
  EXPECT_EQ(r.status, "delivered");
  EXPECT_EQ(r.attempts, 1);
}

TEST_P(DelivererTest, FailingEventsFollowTheRetryTableAndFailAfterThirteenTries) {
  rx_.set_answer([](const Seen&) { return std::pair<int, std::string>{503, "busy"}; });
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "chat");
  Deliverer d(*st_, box_, config());
  // Seconds to wait after the first, second and later failed tries; twelve waits lie between
  // thirteen tries.
  const int64_t table_s[] = {5, 15, 30, 60, 120, 300, 600, 1800, 3600, 7200, 14400, 28800};
  int64_t total = 0;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(d.round(), 1) << "try " << i + 1;
    store::EventRow r = row(e.id);
    ASSERT_EQ(r.status, "pending");
    EXPECT_EQ(r.attempts, i + 1);
    EXPECT_EQ(r.next_attempt_at, g_now.load() + table_s[i] * 1000) << "try " << i + 1;
    // Checks both sides of the due time: one millisecond before it the round finds nothing,
    // exactly at it the event is sent.
    g_now = r.next_attempt_at - 1;
    EXPECT_EQ(d.round(), 0) << "not due yet before try " << i + 2;
    g_now = r.next_attempt_at;
    total += table_s[i];
  }
  // The waits add up to 56'930 seconds, so the last try comes 15 hours, 48 minutes and 50 seconds
  // after the first.
  EXPECT_EQ(total, 15 * 3600 + 48 * 60 + 50);
  ASSERT_EQ(d.round(), 1);
  store::EventRow r = row(e.id);
  EXPECT_EQ(r.status, "failed");
  EXPECT_EQ(r.attempts, 13);
  EXPECT_EQ(r.last_error, "HTTP 503: busy");
  EXPECT_EQ(rx_.seen().size(), 13u);
  const std::string text = log();
  EXPECT_NE(text.find("WARN mirvane: webhook delivery failed for good"), std::string::npos) << text;
  EXPECT_NE(text.find("attempts=13"), std::string::npos) << text;
  // The blank at the end makes the match exact, so a longer number starting with 12 does not pass.
  EXPECT_NE(text.find("attempt=12 "), std::string::npos) << text;
  g_now += 3600'000;
  EXPECT_EQ(d.round(), 0);
  // The argument counts from zero: 0 to 11 give a wait, 12 gives none, and that ends the retries.
  for (int i = 0; i <= 12; ++i) ASSERT_TRUE(retry_delay(i).has_value() == (i < 12)) << i;
}

TEST_P(DelivererTest, OneChatAtATimeInOrderAndAtLeastOnce) {
  store::App app = make_app(rx_.url());
  store::Event a1 = add(app.id, "chat-a");
  store::Event a2 = add(app.id, "chat-a");
  store::Event b1 = add(app.id, "chat-b");
  std::set<std::string> failed_once;
  rx_.set_answer([&](const Seen& s) {
    // insert is true just the first time, so a1 gets a 500 once and a 204 on its second try. The
    // callback runs under the receiver's lock, so the set needs none.
    if (s.event_id == a1.id && failed_once.insert(s.event_id).second)
      return std::pair<int, std::string>{500, "once"};
    return std::pair<int, std::string>{204, ""};
  });
  Deliverer d(*st_, box_, config());
  EXPECT_EQ(d.round(), 2);  // a1 and b1 side by side, a2 waits for a1
  EXPECT_EQ(d.round(), 0);  // a1 is not due yet and still holds a2 back
  // Makes a1 due. The next two rounds send one event each, because a2 may go only once a1 is
  // delivered.
  g_now += 5000;
  EXPECT_EQ(d.round(), 1);
  EXPECT_EQ(d.round(), 1);
  std::vector<std::string> chat_a;
  for (const Seen& s : rx_.seen()) {
    // b1 is left out because it travels beside a1, and which of the two arrives first is not
    // fixed.
    if (s.event_id != b1.id) chat_a.push_back(s.event_id);
  }
  EXPECT_EQ(chat_a, (std::vector<std::string>{a1.id, a1.id, a2.id}));
  for (const auto* e : {&a1, &a2, &b1}) EXPECT_EQ(row(e->id).status, "delivered");
}

// Two tenants: one receiver holds every request unanswered. The other
// app's events all arrive meanwhile, each chat's in order, and the held app
// never has more than one batch in flight.
TEST_P(DelivererTest, ASlowReceiverHoldsOnlyItsOwnAppsEvents) {
  Receiver slow;
  slow.close();
  store::App slow_app = make_app(slow.url());
  store::App fast_app = make_app(rx_.url());
  // There are more slow chats than fit in a batch, 40 against 16, so the limit is what stops the
  // rest. The fast app has 2000 / 50 = 40 events per chat, enough to show a wrong order.
  constexpr int kBatch = 16, kSlowChats = 40, kFast = 2000, kFastChats = 50;
  std::set<std::string> slow_ids;
  // Each slow event has its own chat, so the order within a chat cannot be what holds them back.
  for (int i = 0; i < kSlowChats; ++i) slow_ids.insert(add(slow_app.id, "slow-" + std::to_string(i)).id);
  std::map<std::string, std::vector<std::string>> queued;  // chat: ids in queueing order
  for (int i = 0; i < kFast; ++i) {
    const std::string chat = "chat-" + std::to_string(i % kFastChats);
    queued[chat].push_back(add(fast_app.id, chat).id);
  }
  Config c = config();
  c.batch = kBatch;
  c.interval = 10ms;
  c.timeout = 600s;  // the held requests stay in flight for the whole test
  Deliverer d(*st_, box_, c);
  // Declared after the deliverer, so it is destroyed first: the jthread asks run() to stop and
  // joins before d goes away.
  std::jthread delivering([&d](std::stop_token stop) { d.run(stop); });
  auto delivered = [&](const store::App& app) {
    // A failed query gives -1, which matches no expected count, so the caller keeps polling.
    auto stats = st_->event_stats({}, app.id);
    return stats.ok() ? (*stats)["delivered"] : -1;
  };

  EXPECT_TRUE(mirvane::testing::eventually([&] { return slow.seen().size() >= kBatch; }));
  EXPECT_TRUE(mirvane::testing::eventually([&] { return delivered(fast_app) == kFast; }))
      << delivered(fast_app) << " of " << kFast;
  EXPECT_EQ(slow.answered.load(), 0);
  EXPECT_EQ(slow.seen().size(), static_cast<size_t>(kBatch));
  std::map<std::string, std::vector<std::string>> arrived;
  for (const Seen& s : rx_.seen()) {
    arrived[nlohmann::json::parse(s.body).value("chat", "")].push_back(s.event_id);
  }
  // Comparing whole lists per chat catches a lost, a repeated and a misplaced event in one check.
  EXPECT_TRUE(arrived == queued) << "each chat's events once, in queueing order";
  EXPECT_EQ(rx_.overlaps.load(), 0);

  slow.open();
  EXPECT_TRUE(mirvane::testing::eventually([&] { return delivered(slow_app) == kSlowChats; }));
  std::set<std::string> slow_seen;
  for (const Seen& s : slow.seen()) slow_seen.insert(s.event_id);
  EXPECT_EQ(slow_seen, slow_ids);
}

TEST_P(DelivererTest, AHangingReceiverFailsTheTryAtTheExchangeLimit) {
  rx_.hold = 600s;  // never answers within the test
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "chat");
  Config c = config();
  // This limit runs in real time; the test clock does not move here.
  c.timeout = 300ms;
  Deliverer d(*st_, box_, c);
  EXPECT_EQ(d.round(), 1);
  store::EventRow r = row(e.id);
  EXPECT_EQ(r.status, "pending");
  EXPECT_EQ(r.attempts, 1);
  // Leaves out the first letter so that both "Timed out" and "timed out" match.
  EXPECT_NE(r.last_error.find("imed out"), std::string::npos) << r.last_error;
  EXPECT_EQ(rx_.seen().size(), 1u);
}

TEST_P(DelivererTest, NonPublicAddressesAreRefusedWithoutAConnection) {
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "chat");
  Deliverer d(*st_, box_, config(false));
  EXPECT_EQ(d.round(), 1);
  store::EventRow r = row(e.id);
  EXPECT_EQ(r.status, "pending");
  // The refusal is recorded like a failed try, with the address in the error, while the connection
  // count below shows that the receiver was never reached.
  EXPECT_NE(r.last_error.find(std::string(safehttp::kNotPublic) + ": 127.0.0.1"),
            std::string::npos)
      << r.last_error;
  EXPECT_EQ(rx_.connections.load(), 0);
}

TEST_P(DelivererTest, ADeadWorkersClaimsAreTakenAfterTheirDeadline) {
  store::App app = make_app(rx_.url());
  store::Event e = add(app.id, "chat");
  // Claims the event under another worker's name and never finishes it, as a process that died
  // would leave it. The claim holds until 40 seconds after kStart.
  auto taken = st_->claim_events({}, "dead-pod", kStart + 40'000, 64);
  ASSERT_TRUE(taken.ok());
  ASSERT_EQ(taken->size(), 1u);
  Deliverer d(*st_, box_, config());
  EXPECT_EQ(d.round(), 0);
  // One millisecond past the deadline the claim no longer protects the event, and this worker
  // takes it.
  g_now = kStart + 40'001;
  EXPECT_EQ(d.round(), 1);
  EXPECT_EQ(row(e.id).status, "delivered");
}

TEST_P(DelivererTest, PruningDropsOldFinishedEventsOnly) {
  store::App app = make_app(rx_.url());
  store::Event done = add(app.id, "chat-1");
  rx_.set_answer([&](const Seen& s) {
    return std::pair<int, std::string>{s.event_id == done.id ? 204 : 500, ""};
  });
  store::Event waiting = add(app.id, "chat-2");
  Deliverer d(*st_, box_, config());
  EXPECT_EQ(d.round(), 2);
  // Eight days pass with no round in between, so the second event is still pending, long overdue,
  // when prune() runs. Age alone must not remove it.
  g_now += 8LL * 24 * 3600 * 1000;
  d.prune();
  auto rows = st_->list_owner_events({}, "usr_owner", "", "", 100);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, waiting.id);
}

TEST_P(DelivererTest, WorkersSharingADatabaseNeverSendAChatTwiceAtOnce) {
  // Keeps each request open a little, so that two workers sending the same chat would be seen to
  // overlap.
  rx_.hold = 5ms;
  store::App app = make_app(rx_.url());
  std::set<std::string> ids;
  for (int i = 0; i < 60; ++i) ids.insert(add(app.id, "chat-" + std::to_string(i % 6)).id);
  // Declared before the workers, which hold references to these stores and so must be destroyed
  // first. Each worker has its own store and name, as separate processes on one database would.
  std::vector<std::unique_ptr<store::Store>> stores;
  std::vector<std::unique_ptr<Deliverer>> workers;
  for (int i = 0; i < 3; ++i) {
    auto s = store::Store::open({}, url_, &fake_now);
    ASSERT_TRUE(s.ok()) << s.error().full();
    stores.push_back(std::move(*s));
    Config c = config();
    c.worker = "pod-" + std::to_string(i);
    c.interval = 10ms;
    workers.push_back(std::make_unique<Deliverer>(*stores.back(), box_, c));
  }
  {
    // The threads are joined at the end of this block, so no worker is still sending when the
    // results are read below.
    std::vector<std::jthread> threads;
    for (auto& w : workers) threads.emplace_back([&w](std::stop_token stop) { w->run(stop); });
    EXPECT_TRUE(mirvane::testing::eventually([&] {
      auto stats = st_->event_stats({}, app.id);
      return stats.ok() && (*stats)["delivered"] == 60;
    }));
  }
  auto stats = st_->event_stats({}, app.id);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ((*stats)["delivered"], 60);
  EXPECT_EQ(rx_.overlaps.load(), 0);
  // A multiset keeps repeats: an event sent twice would give 61 entries, which a plain set would
  // hide.
  std::multiset<std::string> sent;
  for (const Seen& s : rx_.seen()) sent.insert(s.event_id);
  EXPECT_EQ(sent.size(), 60u);  // every event once: no claim was shared
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()), ids);
}

// The value picks the database in SetUp and also becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Dialects, DelivererTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::delivery
