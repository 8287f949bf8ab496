#include "core/links/peer/peer_service.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/links/peer/peer_store.h"
#include "run_async.h"
#include "temp_home.h"
#include "wumbra/pipe/json_line.h"
#include "wumbra/pipe/memory_pipe.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

namespace codec = base::codec;

struct Answer {
  base::Status served;
  std::string line;       // the one reply line
  bool ended = false;     // the stream ended right after it
};

// Serves `request` on one end of an in-memory link and reads the other.
asio::awaitable<Answer> serve(std::string request_json, LinkFrom from) {
  auto [near, far] = wumbra::make_pipe(base::agent_runtime().executor());
  auto parsed = codec::parse(request_json);
  codec::Value request;
  if (parsed.ok()) request = std::move(*parsed);
  Answer a;
  a.served = co_await serve_peer_connection(near, std::move(request), from);
  auto line = co_await wumbra::peer_read_line(*far);
  if (line && *line) a.line = **line;
  auto after = co_await wumbra::peer_read_line(*far);
  a.ended = after && !*after;
  co_return a;
}

// Every request that ends in one reply line: status requests, refusals
// and starter failures, by the share and strict settings and by who is at
// the other end. A paired device is served unless sharing is off; a device
// of the account only when sharing is on and not strict.
TEST(PeerService, OneReplyLineThenTheEnd) {
  mirvane::testing::TempHome home;
  PeerStore& store = peer_store();
  store.set_device_name("desk-one");
  // A paired device, so that strict mode can be on.
  const std::string other(64, 'a');
  store.add_pending(other, "other", {}, std::nullopt);
  store.mark_confirmed(other);
  const std::string not_sharing = R"({"error":"that machine's Mirvane is not sharing its agents"})";
  constexpr LinkFrom paired = LinkFrom::paired, account = LinkFrom::account;
  struct Case {
    int share;
    bool strict;
    LinkFrom from;
    const char* request;
    std::string reply;  // exact, or the prefix before the descriptor
  };
  const std::string status_false = R"({"ok":true,"share":false,"name":"desk-one","invite":"mirvane1.)";
  const std::string status_true = R"({"ok":true,"share":true,"name":"desk-one","invite":"mirvane1.)";
  const std::vector<Case> cases = {
      {2, false, account, R"({"check":true})", status_false},
      {2, false, account, R"({"ping":true})", status_false},
      {0, false, account, R"({"ping":true})", status_false},
      {1, true, account, R"({"ping":true})", status_false},
      {1, false, account, R"({"check":true})", status_true},
      {2, false, paired, R"({"check":true})", status_true},
      {1, true, paired, R"({"check":true})", status_true},
      {0, false, paired, R"({"check":true})", status_false},
      {1, false, account, R"({"ping":true,"service":"zorbel"})", status_true},
      {1, false, account, R"({"check":"true"})", R"({"error":"unknown request"})"},
      {1, false, account, R"({"check":1})", R"({"error":"unknown request"})"},
      {1, false, account, R"({})", R"({"error":"unknown request"})"},
      {1, false, account, R"([])", R"({"error":"unknown request"})"},
      {1, false, account, R"({"service":7})", R"({"error":"unknown request"})"},
      {1, false, account, R"({"service":null})", R"({"error":"unknown request"})"},
      {0, false, account, R"({"service":"zorbel"})", not_sharing},
      {2, false, account, R"({"service":"zorbel"})", not_sharing},
      {1, true, account, R"({"service":"zorbel"})", not_sharing},
      {2, false, account, R"({"service":"no-such-service"})", not_sharing},
      {0, false, paired, R"({"service":"zorbel"})", not_sharing},
      {0, false, paired, R"({"service":"no-such-service"})", not_sharing},
      {1, false, account, R"({"service":"Zorbel"})", R"({"error":"unknown service 'Zorbel'"})"},
      {1, false, account, R"({"service":""})", R"({"error":"unknown service ''"})"},
      {2, false, paired, R"({"service":"Zorbel"})", R"({"error":"unknown service 'Zorbel'"})"},
      {1, true, paired, R"({"service":""})", R"({"error":"unknown service ''"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.share) + (c.strict ? " strict " : " ") +
                 (c.from == paired ? "paired " : "account ") + c.request);
    store.set_share_mode(c.share);
    store.set_strict(c.strict);
    ASSERT_EQ(store.strict(), c.strict);
    Answer a = mirvane::testing::run_async(serve(c.request, c.from));
    EXPECT_TRUE(a.served.ok()) << a.served.error().full();
    if (c.reply.ends_with("mirvane1.")) {
      EXPECT_TRUE(a.line.starts_with(c.reply)) << a.line;
      EXPECT_TRUE(a.line.ends_with("\"}")) << a.line;
    } else {
      EXPECT_EQ(a.line, c.reply);
    }
    EXPECT_TRUE(a.ended);
  }
}

// A peer that has gone before the reply: the operation fails.
TEST(PeerService, ReplyThatCannotBeWrittenFails) {
  mirvane::testing::TempHome home;
  auto task = []() -> asio::awaitable<base::Status> {
    auto [near, far] = wumbra::make_pipe(base::agent_runtime().executor());
    far->close();
    codec::Value request = codec::Value::object();
    request.set("check", codec::Value(true));
    co_return co_await serve_peer_connection(near, std::move(request), LinkFrom::paired);
  };
  EXPECT_FALSE(mirvane::testing::run_async(task()).ok());
}

}  // namespace
}  // namespace mirvane::core::peer
