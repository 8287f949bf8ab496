#include "zorbel/link/hub_session.h"

#include "zorbel/base_names.h"
#include "zorbel/link/hub_dial.h"
#include "zorbel/link_http/http_link.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(IsUnauthorized, RefusalsByTransportAndCredential) {
  struct Case {
    Error error;
    bool pairing;
    bool want;
  } cases[] = {
      {http_unauthorized_error("/machine/poll"), false, true},
      {http_unauthorized_error("/machine/pair"), true, true},
      {hub_refusal_error(401).context("connect"), false, true},
      {hub_refusal_error(401).context("connect"), true, true},
      {hub_refusal_error(403).context("connect"), true, true},
      {hub_refusal_error(403).context("connect"), false, false},
      {hub_refusal_error(404).context("connect"), true, false},
      {Error("POST /machine/poll: HTTP 403 Forbidden"), false, false},
      {Error("unauthorized user in a message").context("connect"), false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_unauthorized(c.error, c.pairing), c.want) << c.error.full() << " " << c.pairing;
  EXPECT_EQ(hub_refusal_status(hub_refusal_error(403).context("connect")), 403u);
  EXPECT_EQ(hub_refusal_error(401).full(), "the hub refused the connection: HTTP 401 Unauthorized");
}

}  // namespace
}  // namespace zorbel
