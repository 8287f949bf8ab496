// The icon cache against the stand-in's avatar host: what is stored, what
// is skipped, and that nothing is fetched twice.
#include "core/links/connectors/pelluro_icons.h"

#include "base/files.h"
#include "core/links/connectors/pelluro_texts.h"
#include "pelluro_standin.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_pki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mirvane::core::pelluro {
namespace {

using O = codec::Object;

constexpr const char* kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>";

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files the icon folder holds, by name.
std::vector<std::string> icon_files() {
  std::vector<std::string> out;
  const auto dir = *pelluro_icon_path("x");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir.parent_path(), ec))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PelluroIcons, AddressTest) {
  const std::pair<const char*, bool> cases[] = {
      {"https://cdn.example.com/gmail.svg", true},
      {"https://", true},
      {"http://localhost/a.svg", true},
      {"http://localhost:8080/a.svg", true},
      {"http://127.0.0.1:9/a.svg", true},
      {"http://127.0.0.1", true},
      {"http://localhost.example.com/a.svg", false},
      {"http://localhost@evil.example/a.svg", false},
      {"http://localhost:80x/a.svg", false},
      {"http://127.0.0.2/a.svg", false},
      {"http://[::1]/a.svg", false},
      {"http://example.com/a.svg", false},
      {"HTTPS://cdn.example.com/a.svg", false},
      {"Http://localhost/a.svg", false},
      {"ftp://localhost/a.svg", false},
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(pelluro_avatar_address_allowed(address), allowed) << address;
}

class PelluroIconCache : public ::testing::Test {
 protected:
  testing::TempHome home_;
  testing::PelluroStandIn host_;
  std::string at(const std::string& name) { return host_.base() + "/avatars/" + name; }
  size_t fetched() { return host_.calls("avatar").size(); }
  uint64_t run(IconPairs pairs) { return testing::run_async(pelluro_cache_connector_icons(std::move(pairs))); }
};

TEST_F(PelluroIconCache, StoresSvgOnceAndNeverAgain) {
  host_.state(O{{"avatars", O{{"gmail", O{{"body", kSvg}}}}}});
  EXPECT_EQ(run({{"gmail", at("gmail")}, {"gmail", at("gmail")}}), 1u);
  EXPECT_EQ(fetched(), 1u);
  EXPECT_EQ(read_all(*pelluro_icon_path("gmail")), kSvg);
  EXPECT_EQ(icon_files(), std::vector<std::string>{"gmail.svg"});  // no temporary left
  EXPECT_EQ(testing::PelluroStandIn::header(host_.calls("avatar")[0], "user-agent"), "Mirvane/0.1.44");
  EXPECT_EQ(testing::PelluroStandIn::header(host_.calls("avatar")[0], "authorization"), "");

  // An existing file is never fetched again, whatever it holds.
  ASSERT_TRUE(base::write_file_atomic(*pelluro_icon_path("github"), "not svg").ok());
  EXPECT_EQ(run({{"gmail", at("gmail")}, {"github", at("gmail")}}), 0u);
  EXPECT_EQ(run({}), 0u);
  EXPECT_EQ(fetched(), 1u);
  EXPECT_EQ(read_all(*pelluro_icon_path("github")), "not svg");
}

TEST_F(PelluroIconCache, SkipsBadNamesAddressesAndReplies) {
  host_.state(O{{"avatars",
                 O{{"ok", O{{"body", kSvg}}},
                   {"spaced", O{{"body", std::string(" \n<?xml version=\"1.0\"?>\n<!-- logo -->") + kSvg}}},
                   {"missing", O{{"status", 404}, {"body", kSvg}}},
                   {"png", O{{"body", "PNG\r\n\x1a\nIHDR"}, {"content_type", "image/png"}}},
                   {"html", O{{"body", "<html><body>Bad gateway</body></html>"}, {"content_type", "text/html"}}},
                   {"huge", O{{"body", std::string(kSvg) + std::string(1000, ' ')}, {"repeat", 2100}}},
                   {"moved", O{{"status", 302}, {"body", kSvg}}}}}});
  // Refused before any request: names outside the rule, addresses outside
  // https and the two loopback forms.
  const std::string port = host_.base().substr(host_.base().rfind(':'));
  EXPECT_EQ(run({{"g.mail", at("ok")},
                 {"g/mail", at("ok")},
                 {"g mail", at("ok")},
                 {"gm\xc3\xa4il", at("ok")},
                 {std::string(81, 'a'), at("ok")},
                 {"", at("ok")},
                 {"other", "http://localhost.localdomain" + port + "/avatars/ok"},
                 {"upper", "HTTP://127.0.0.1" + port + "/avatars/ok"},
                 {"blank", ""}}),
            0u);
  EXPECT_EQ(fetched(), 0u);
  EXPECT_TRUE(icon_files().empty());

  // Sent, and nothing written: not found, a redirect, no "<svg", over 1 MiB.
  EXPECT_EQ(run({{"a", at("missing")}, {"b", at("moved")}, {"c", at("png")}, {"d", at("html")},
                 {"e", at("huge")}, {"f", at("nobody")}}),
            0u);
  EXPECT_TRUE(icon_files().empty());

  // Leading space, a declaration and a comment are kept; an 80-byte name
  // is in the rule; "localhost" reaches the same host.
  const std::string long_name(80, 'z');
  const std::string by_name = "http://localhost" + port + "/avatars/ok";
  EXPECT_EQ(run({{"spaced", at("spaced")}, {long_name, at("ok")}, {"named", by_name}}), 3u);
  EXPECT_EQ(read_all(*pelluro_icon_path("spaced")),
            std::string(" \n<?xml version=\"1.0\"?>\n<!-- logo -->") + kSvg);
  EXPECT_EQ(icon_files(), (std::vector<std::string>{"named.svg", "spaced.svg", long_name + ".svg"}));
}

// An avatar over https from a host whose certificate a test authority
// signed, trusted through SSL_CERT_FILE; an unknown authority is refused.
TEST(PelluroIconTls, HttpsAvatarVerifiedAgainstTheTrustedAuthorities) {
  testing::TempHome home;
  testing::TempDir pki_dir;
  testing::TestPki pki(pki_dir.path());
  testing::ScopedEnv env;
  env.set("SSL_CERT_FILE", pki.ca().string());
  env.set("SSL_CERT_DIR", std::nullopt);
  testing::PelluroStandIn host(pki.dir / "server.pem", pki.dir / "server.key");
  ASSERT_EQ(host.base().rfind("https://localhost:", 0), 0u);
  host.state(O{{"avatars", O{{"gmail", O{{"body", kSvg}}}}}});

  env.set("SSL_CERT_FILE", (pki.dir / "other.pem").string());
  EXPECT_EQ(testing::run_async(pelluro_cache_connector_icons({{"gmail", host.base() + "/avatars/gmail"}})), 0u);
  env.set("SSL_CERT_FILE", pki.ca().string());
  EXPECT_EQ(host.calls("avatar").size(), 0u);  // the handshake failed before any request
  EXPECT_EQ(testing::run_async(pelluro_cache_connector_icons({{"gmail", host.base() + "/avatars/gmail"}})), 1u);
  EXPECT_EQ(read_all(*pelluro_icon_path("gmail")), kSvg);
}

// A host that does not finish its reply in 8 seconds skips its pair; the
// run goes on with the next one.
TEST(PelluroIconSlow, EightSecondLimitSkipsThePair) {
  if (!std::getenv("MIRVANE_SLOW")) GTEST_SKIP() << "runs as the ctest slow tests";
  testing::TempHome home;
  testing::PelluroStandIn host;
  host.state(O{{"avatars", O{{"slow", O{{"body", kSvg}, {"delay", 20}}}, {"ok", O{{"body", kSvg}}}}}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(testing::run_async(pelluro_cache_connector_icons(
                {{"slow", host.base() + "/avatars/slow"}, {"fast", host.base() + "/avatars/ok"}})),
            1u);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(7900));
  EXPECT_LT(took, std::chrono::seconds(19));
  EXPECT_FALSE(std::filesystem::exists(*pelluro_icon_path("slow")));
  EXPECT_TRUE(std::filesystem::exists(*pelluro_icon_path("fast")));
}

}  // namespace
}  // namespace mirvane::core::pelluro
