#include "zorbel/link_http/hub_url.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(HubWsUrl, SchemesAndSlashes) {
  struct Case {
    const char* url;
    const char* want;  // nullptr: the hub URL error
  } cases[] = {
      {"http://hub.example:8080//", "ws://hub.example:8080/ws/machine"},
      {"https://hub.example/", "wss://hub.example/ws/machine"},
      {"ws://127.0.0.1:9", "ws://127.0.0.1:9/ws/machine"},
      {"wss://hub.example/base/", "wss://hub.example/base/ws/machine"},
      {"http://", nullptr},
      {"HTTPS://hub.example", nullptr},
      {"hub.example", nullptr},
      {"ftp://hub.example", nullptr},
  };
  for (const auto& c : cases) {
    auto got = hub_ws_url(c.url, "/ws/machine");
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.url << ": " << got.error().full();
      EXPECT_EQ(*got, c.want) << c.url;
    } else {
      ASSERT_FALSE(got.ok()) << c.url;
      EXPECT_EQ(got.error().full(),
                std::string("hub url must start with http(s):// or ws(s)://: ") + c.url);
    }
  }
}

TEST(HttpBaseUrl, SchemesAndPaths) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"wss://hub.example///", "https://hub.example"},
      {"ws://hub.example:81", "http://hub.example:81"},
      {"wss://hub.example/x/", "https://hub.example/x"},
      {"https://hub.example/", "https://hub.example"},
      {"Wss://hub.example", nullptr},
  };
  for (const auto& c : cases) {
    auto got = http_base_url(c.url);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.url;
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got.ok()) << c.url;
    }
  }
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(percent_encode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percent_encode("a+b/c="), "a%2Bb%2Fc%3D");
  EXPECT_EQ(percent_encode("\xC3\xA9 &"), "%C3%A9%20%26");
}

TEST(HubUrlPlaintext, OnlyLoopbackHubsMayGoWithoutTls) {
  const std::string must_tls = "hub url must use https:// or wss:// unless the hub is on this computer";
  struct Case {
    const char* url;
    std::string error;  // empty: allowed
  } cases[] = {
      {"ws://127.0.0.1:9000", ""},
      {"http://localhost:80/", ""},
      {"ws://LOCALHOST/hub", ""},
      {"ws://[::1]:9", ""},
      {"http://127.8.9.1", ""},
      {"ws://0x7f.1/hub", ""},
      {"ws://hub.example", must_tls},
      {"http://10.0.0.1:80", must_tls},
      {"http://0.0.0.0:80", must_tls},
      {"ws://localhost.example", must_tls},
      // Names that only start like this computer's addresses.
      {"ws://127.attacker.example/hub?token=t", must_tls},
      {"ws://127.0.0.1.attacker.example/hub", must_tls},
      {"ws://user@127.0.0.1@attacker.example/hub", must_tls},
      {"http://[::2]/", must_tls},
      // A port that is none is an error, not port 80.
      {"ws://127.0.0.1:99999/hub?token=t", "not a usable ws url: invalid port number"},
      {"http://localhost:8x/", "not a usable http url: invalid port number"},
      {"wss://hub.example", ""},
      {"https://hub.example", ""},
  };
  for (const auto& c : cases) {
    auto st = hub_url_plaintext_check(c.url);
    EXPECT_EQ(st.ok() ? std::string() : st.error().full(), c.error) << c.url;
  }
}

TEST(RedactHubCredentials, MasksTokenAndCodeValuesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"connect wss://h/ws/machine?token=s3cr%2Bt&machine_id=m",
       "connect wss://h/ws/machine?token=***&machine_id=m"},
      {"ws://h/ws/machine?code=123456&machine_id=m: refused",
       "ws://h/ws/machine?code=***&machine_id=m: refused"},
      {"a?machine_id=m&token=x", "a?machine_id=m&token=***"},
      {"\"url\":\"ws://h?token=abc\"", "\"url\":\"ws://h?token=***\""},
      {"mytoken=abc and barcode=1", "mytoken=abc and barcode=1"},
      {"?token=", "?token="},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_hub_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zorbel
