#include "wumbra/pipe/direct_ticket.h"

#include "run_async.h"
#include "wumbra/pipe/memory_pipe.h"
#include "wumbra/pipe/peer_handshake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

namespace wumbra {
namespace {

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(DirectTickets, HkdfMatchesTheRfcVector) {
  // RFC 5869 test case 1; the first 32 bytes of its output.
  Bytes ikm(22, 0x0b);
  Bytes salt = hex("000102030405060708090a0b0c");
  Bytes info = hex("f0f1f2f3f4f5f6f7f8f9");
  Key32 okm = hkdf_sha256_32(salt, ikm, info);
  EXPECT_EQ(Bytes(okm.begin(), okm.end()),
            hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"));
}

TEST(DirectTickets, ExpiryLengthAndAcceptance) {
  const Key32 key = ticket_key_new();
  const std::uint64_t t = 1'700'000'000;
  IssuedTicket a = ticket_issue(key, t);
  ASSERT_EQ(a.ticket.size(), kTicketSize);
  std::uint64_t expiry = 0;
  for (std::size_t i = 16; i < 24; ++i) expiry = (expiry << 8) | a.ticket[i];
  EXPECT_EQ(expiry, t + 900);
  EXPECT_EQ(ticket_issue(key, 0).ticket[23], 900 & 0xff);

  auto ok = ticket_check(key, a.ticket, t + 899, true);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, a.key);
  auto expired = ticket_check(key, a.ticket, t + 900, true);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(), kTicketExpired);
  EXPECT_EQ(ticket_check(key, a.ticket, t, false).error().message(), kNoTicketAccepted);
  for (std::size_t n : {23u, 25u}) {
    Bytes odd(n, 0xff);  // the last 8 bytes hold a far future
    EXPECT_EQ(ticket_check(key, odd, t, true).error().message(), kNoTicketAccepted) << n;
  }
  // Same second, other nonce, other key; a new ticket key gives another key.
  IssuedTicket b = ticket_issue(key, t);
  EXPECT_NE(a.ticket, b.ticket);
  EXPECT_NE(a.key, b.key);
  auto after_reset = ticket_check(ticket_key_new(), a.ticket, t, true);
  ASSERT_TRUE(after_reset);
  EXPECT_NE(*after_reset, a.key);
}

// The ticket initiator against our responder over an in-memory pipe.
struct Outcome {
  bool initiated = false;
  std::string initiator_error;
  std::string responder_error;
  std::string echoed;
};

using Report =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// The responder: greeting, ticket handshake, then one echo of 5 bytes.
boost::asio::awaitable<std::string> respond(std::shared_ptr<PipeEnd> b, Key32 issuer_key) {
  std::uint8_t g = 0;
  auto st = co_await read_exact(*b, std::span(&g, 1));
  if (!st) co_return st.error().full();
  TicketCheck check = [issuer_key](std::span<const std::uint8_t> tk) {
    return ticket_check(issuer_key, tk, 1'700'000'000, true);
  };
  auto t = co_await accept_ticket_handshake(*b, check);
  if (!t) {
    b->close();
    co_return t.error().full();
  }
  auto link = peer_link_start(b, std::move(*t));
  std::uint8_t buf[5];
  auto got = co_await read_exact(*link, buf);
  if (!got) co_return got.error().full();
  auto sent = co_await link->write_all(buf);
  if (!sent) co_return sent.error().full();
  co_return "";
}

boost::asio::awaitable<std::string> responder_text(std::shared_ptr<Report> result) {
  auto [ec, text] = co_await result->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return text;
}

boost::asio::awaitable<Outcome> ticket_round(Key32 issuer_key, IssuedTicket presented) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto [a, b] = make_pipe(ex);
  // The responder runs as a task of its own and reports on a channel.
  auto result = std::make_shared<Report>(ex, 1);
  boost::asio::co_spawn(ex, respond(b, issuer_key),
                        [result](std::exception_ptr, std::string text) {
                          result->try_send(boost::system::error_code{}, text);
                        });
  Outcome out;
  auto link = co_await peer_ticket_initiate(a, presented.ticket, presented.key);
  if (!link) {
    out.initiator_error = link.error().full();
    out.responder_error = co_await responder_text(result);
    co_return out;
  }
  out.initiated = true;
  const std::uint8_t hello[5] = {'h', 'e', 'l', 'l', 'o'};
  (void)co_await (*link)->write_all(hello);
  std::uint8_t back[5] = {};
  if (co_await read_exact(**link, back)) out.echoed.assign(back, back + 5);
  out.responder_error = co_await responder_text(result);
  co_return out;
}

TEST(DirectTickets, TicketLinkOpensOnlyWithTheIssuersKey) {
  const Key32 key = ticket_key_new();
  IssuedTicket good = ticket_issue(key, 1'700'000'000 - 10);
  Outcome ok = mirvane::testing::run_async(ticket_round(key, good));
  EXPECT_TRUE(ok.initiated) << ok.initiator_error << " / " << ok.responder_error;
  EXPECT_EQ(ok.echoed, "hello");

  // An altered ticket (other nonce, same expiry) derives another key.
  IssuedTicket forged = good;
  forged.ticket[0] ^= 1;
  Outcome bad = mirvane::testing::run_async(ticket_round(key, forged));
  EXPECT_FALSE(bad.initiated);
  EXPECT_EQ(bad.initiator_error, kTicketRefused);
  EXPECT_NE(bad.responder_error.find("handshake"), std::string::npos) << bad.responder_error;

  IssuedTicket old = ticket_issue(key, 1'700'000'000 - 900);
  Outcome expired = mirvane::testing::run_async(ticket_round(key, old));
  EXPECT_FALSE(expired.initiated);
  EXPECT_EQ(expired.responder_error, kTicketExpired);
}

}  // namespace
}  // namespace wumbra
