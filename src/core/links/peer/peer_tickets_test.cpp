/*
 * Tests tickets from issue to use with explicit times and policies, so no test waits for a clock.
 * Issued replies are fed both to the check of the issuing side and to the reader of the connecting
 * side, which ties the two formats together. Further tests cover the cache's deadline and replies
 * written by hand, including malformed ones. Each test makes its own store in a temporary
 * directory, so ticket keys and cached entries don't carry over.
 */
#include "core/links/peer/peer_tickets.h"

#include "base/base64.h"
#include "base/codec/parse.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kNow = 1700000000;
// Signed in, not strict, share mode 1: the one combination that gets a ticket. Other cases change
// a single field of it.
const TicketPolicy kAccepting{true, false, 1};

// `dir` must stay the first member: the store's path is built from it, and it is destroyed after
// the store.
struct Store {
  mirvane::testing::TempDir dir;
  PeerStore store{dir.path() / "wumbra-peers.json", PeerStore::Options{}};
};

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A missing member and one that isn't a string both give an empty string, so the size checks on
// the decoded ticket and key catch either.
std::string member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

TEST(PeerTickets, IssuedOnlyWhenSignedInSharingAndNotStrict) {
  struct Case {
    const char* name;
    TicketPolicy policy;
    bool issued;
  };
  const std::vector<Case> cases = {
      {"accepting", kAccepting, true},
      {"signed out", {false, false, 1}, false},
      {"strict", {true, true, 1}, false},
      {"not sharing", {true, false, 0}, false},
      {"sharing undecided", {true, false, 2}, false},
  };
  Store s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    codec::Value reply = peer_ticket_issue(s.store, c.policy, kNow, {Endpoint{"10.0.0.2", 47430, NetKind::lan}});
    if (!c.issued) {
      // The whole text is compared, so a refusal can't carry a ticket, key or endpoint along.
      EXPECT_EQ(codec::to_json(reply).value(),
                R"({"error":"this device only accepts end-to-end encrypted devices"})");
      continue;
    }
    const std::string text = codec::to_json(reply).value();
    EXPECT_TRUE(text.starts_with(R"({"ok":true,"ticket":")")) << text;
    // Ticket and key differ with each issue, so only the text before and after them is fixed.
    EXPECT_NE(text.find(R"(,"ttl":900,"endpoints":[{"host":"10.0.0.2","port":47430,"kind":"lan"}]})"),
              std::string::npos)
        << text;
    // The connecting side reads it back whole.
    auto entry = read_ticket_reply(reply, Clock::time_point{});
    ASSERT_TRUE(entry.ok()) << entry.error().full();
    EXPECT_EQ(entry->endpoints.size(), 1u);
    // 900 s of life less the 60 s margin leaves 840 s from receipt, here counted from the clock's
    // zero.
    EXPECT_EQ(entry->valid_until, Clock::time_point{} + std::chrono::seconds(840));
  }
}

TEST(PeerTickets, CheckGivesTheIssuedKeyUntilExpiryAndUnderOneTicketKey) {
  Store s;
  codec::Value reply = peer_ticket_issue(s.store, kAccepting, kNow, {});
  const std::string ticket = *base::base64url_decode(member(reply, "ticket"));
  const std::string key = *base::base64url_decode(member(reply, "key"));
  ASSERT_EQ(ticket.size(), 24u);
  ASSERT_EQ(key.size(), 32u);

  // Folds key and error message into one string, so each check below compares against either.
  auto key_text = [](const base::Result<wumbra::Key32>& k) {
    return k.ok() ? std::string(k->begin(), k->end()) : k.error().message();
  };
  // The end is exclusive: a ticket issued at `kNow` for 900 s still gives its key at 899 s and is
  // expired at 900 s.
  EXPECT_EQ(key_text(peer_ticket_check(s.store, kAccepting, bytes(ticket), kNow + 899)), key);
  EXPECT_EQ(key_text(peer_ticket_check(s.store, kAccepting, bytes(ticket), kNow + 900)), "the ticket expired");
  EXPECT_EQ(key_text(peer_ticket_check(s.store, {true, true, 1}, bytes(ticket), kNow)), "no ticket is accepted");
  EXPECT_EQ(key_text(peer_ticket_check(s.store, {false, false, 1}, bytes(ticket), kNow)), "no ticket is accepted");
  // 23 and 25 bytes that still end with the future expiry.
  for (const std::string& odd : {ticket.substr(1), "x" + ticket})
    EXPECT_EQ(key_text(peer_ticket_check(s.store, kAccepting, bytes(odd), kNow)), "no ticket is accepted")
        << odd.size();
  // Another ticket of the same second has another nonce and key.
  codec::Value second = peer_ticket_issue(s.store, kAccepting, kNow, {});
  EXPECT_NE(member(second, "ticket"), member(reply, "ticket"));
  EXPECT_NE(member(second, "key"), member(reply, "key"));
  // An altered ticket gives a key, but not the issued one.
  std::string altered = ticket;
  // Flips one bit at the front and leaves the expiry at the end alone, so the check gets as far as
  // deriving a key.
  altered[0] ^= 1;
  EXPECT_NE(key_text(peer_ticket_check(s.store, kAccepting, bytes(altered), kNow)), key);

  // A reset: old tickets give other keys; cached tickets and the statuses
  // of account devices go, those of paired devices stay.
  s.store.cache_ticket("dev-1", TicketEntry{{}, {}, {}, Clock::now() + std::chrono::hours(1)});
  DirectStatus status;
  status.share = true;
  s.store.set_direct_status("wumbrapk1.paired", status);
  s.store.set_direct_status("dev-1", status);
  s.store.reset_tickets();
  const std::string after = key_text(peer_ticket_check(s.store, kAccepting, bytes(ticket), kNow));
  // The length shows that a key came back and not an error: "no ticket is accepted" has 21
  // characters and "the ticket expired" 18.
  EXPECT_EQ(after.size(), 32u);
  EXPECT_NE(after, key);
  EXPECT_FALSE(s.store.cached_ticket("dev-1", Clock::now()));
  EXPECT_TRUE(s.store.direct_status("wumbrapk1.paired"));
  EXPECT_FALSE(s.store.direct_status("dev-1"));
}

TEST(PeerTickets, CachedTicketsServeStrictlyBeforeTheirEnd) {
  Store s;
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  s.store.cache_ticket("dev", TicketEntry{wumbra::Bytes(24, 1), {}, {}, t0 + std::chrono::seconds(840)});
  EXPECT_TRUE(s.store.cached_ticket("dev", t0 + std::chrono::seconds(839)));
  EXPECT_FALSE(s.store.cached_ticket("dev", t0 + std::chrono::seconds(840)));
  // A later entry replaces it.
  s.store.cache_ticket("dev", TicketEntry{wumbra::Bytes(24, 2), {}, {}, t0 + std::chrono::seconds(2000)});
  // At 900 s the first entry, which ended at 840 s, would be over, so only the later one can
  // answer.
  EXPECT_EQ(s.store.cached_ticket("dev", t0 + std::chrono::seconds(900))->ticket, wumbra::Bytes(24, 2));
  s.store.drop_ticket("dev");
  // `t0` lies before the end of both entries, so only the drop explains the miss.
  EXPECT_FALSE(s.store.cached_ticket("dev", t0));
  EXPECT_FALSE(s.store.cached_ticket("other", t0));
}

TEST(PeerTickets, RepliesAsTheConnectingSideReadsThem) {
  const std::string ticket = base::base64url_encode(std::string(24, 't'));
  const std::string key = base::base64url_encode(std::string(32, 'k'));
  // The valid ticket and key members without braces, so that each case can add its own `ttl` and
  // endpoints.
  const std::string good = R"("ticket":")" + ticket + R"(","key":")" + key + "\"";
  const auto t0 = Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    const char* name;
    std::string json;
    std::string error;            // empty: read
    std::optional<int> keep_s;    // validity after receipt; none: already over
    std::vector<std::string> hosts = {};
  };
  // Twenty valid endpoints, h0 to h19, of which the reader keeps the first sixteen.
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += std::string(i ? "," : "") + R"({"host":"h)" + std::to_string(i) + R"(","port":1,"kind":"lan"})";
  // Validity is the smaller of `ttl` and 900 s, less 60 s: 2000 gives 840, and 30 gives -30,
  // already over. A missing, fractional or negative `ttl` still reads, but as over. A bad ticket
  // or key fails the whole reply, while a bad endpoint doesn't: a space or slash in the host or
  // port 0 drops that endpoint, and a list that can't be read leaves none.
  const std::vector<Case> cases = {
      {"ttl 900", "{" + good + R"(,"ttl":900})", "", 840},
      {"ttl 2000", "{" + good + R"(,"ttl":2000})", "", 840},
      {"ttl 30", "{" + good + R"(,"ttl":30})", "", std::nullopt},
      {"no ttl", "{" + good + "}", "", std::nullopt},
      {"ttl 900.5", "{" + good + R"(,"ttl":900.5})", "", std::nullopt},
      {"negative ttl", "{" + good + R"(,"ttl":-5})", "", std::nullopt},
      {"short ticket",
       R"({"ticket":")" + base::base64url_encode(std::string(23, 't')) + R"(","key":")" + key + R"(","ttl":900})",
       kNoTicketSent},
      {"padded key", R"({"ticket":")" + ticket + R"(","key":")" + key + R"(=","ttl":900})", kNoTicketSent},
      {"no key", R"({"ticket":")" + ticket + R"("})", kNoTicketSent},
      {"endpoints cleaned",
       "{" + good +
           R"(,"ttl":900,"endpoints":[{"host":"a b","port":1,"kind":"lan"},{"host":"ok.ts.net","port":0,"kind":"lan"},)"
           R"({"host":"x/y","port":1,"kind":"lan"},{"host":"fe80::1","port":2,"kind":"tailscale"}]})",
       "", 840, {"fe80::1"}},
      {"twenty endpoints", "{" + good + R"(,"ttl":900,"endpoints":[)" + twenty + "]}", "", 840,
       {"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10", "h11", "h12", "h13", "h14", "h15"}},
      {"endpoints unreadable", "{" + good + R"(,"ttl":900,"endpoints":[{"host":"a"}]})", "", 840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = codec::parse(c.json);
    ASSERT_TRUE(v.ok()) << c.json;
    auto entry = read_ticket_reply(*v, t0);
    if (!c.error.empty()) {
      // A reply that reads by mistake gives an empty string here, which differs from the expected
      // error and fails the case.
      EXPECT_EQ(entry.ok() ? "" : entry.error().full(), c.error);
      continue;
    }
    ASSERT_TRUE(entry.ok()) << entry.error().full();
    EXPECT_EQ(entry->ticket.size(), 24u);
    if (c.keep_s) {
      EXPECT_EQ(entry->valid_until, t0 + std::chrono::seconds(*c.keep_s));
    } else {
      // Only being over at receipt matters, so the exact past time is left open.
      EXPECT_LE(entry->valid_until, t0);
    }
    std::vector<std::string> hosts;
    for (const auto& e : entry->endpoints) hosts.push_back(e.host);
    // Compares order as well as content, so endpoints must keep the order in which the peer sent
    // them.
    EXPECT_EQ(hosts, c.hosts);
  }
}

}  // namespace
}  // namespace mirvane::core::peer
