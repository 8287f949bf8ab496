/*
 * Runs the media and account routes over HTTP against a store, once for each database dialect.
 * Each of these tests begins with start(), which opens the store and then serves the routes on it,
 * and leaves early when the fixture has skipped the test. States that a request cannot bring
 * about, such as a file already expired or owned by another app, are written straight to the
 * store. The last test checks the query and path helpers by themselves, without a server.
 */
#include "jovix/internal/api/media.h"

#include "jovix/internal/api/accounts.h"
#include "jovix/internal/api/query.h"
#include "jovix/internal/api/route_fixture.h"
#include "jovix/internal/secret/secret.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>

namespace jovix::api {
namespace {

using nlohmann::json;
using testing::Answer;

// Throws when the body is not JSON, which fails the test at that point.
json body_of(const Answer& a) { return json::parse(a.body); }

// The length is spelled out because the bytes contain NULs; without it the string would end after
// the first 8 of 16.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

class MediaAndAccountRoutesTest : public testing::RouteFixture {
 protected:
  // The store must be open before serving, since the routes keep a reference to it. A skip inside
  // open_store() only returns from that function, so it is checked here and again in each test.
  void start() {
    open_store();
    if (IsSkipped()) return;
    serve(Config{}, [this](Server& s) {
      add_media_routes(s, *st);
      add_account_routes(s, *st);
    });
  }
};

TEST_P(MediaAndAccountRoutesTest, UploadKeepsOrSniffsTheTypeAndServesTheBytes) {
  start();
  if (IsSkipped()) return;
  struct Case {
    std::string target, header, body, type, disposition;
  };
  // The cases cover each source of the type: a telling header is kept even with a name present, a
  // name with a known extension beats the bytes, and the bytes decide when the name has no
  // extension.
  const Case cases[] = {
      {"/v1/media", "", kPng, "image/png", ""},
      {"/v1/media", "Content-Type: application/octet-stream\r\n", kPng, "image/png", ""},
      {"/v1/media?filename=my%20notes.txt", "Content-Type: application/octet-stream; x=1\r\n", "abc",
       "text/plain", "attachment; filename*=UTF-8''my%20notes.txt"},
      // What curl --data-binary sends: a form type, which says nothing of
      // the file; the name tells, else the bytes.
      {"/v1/media?filename=a.png", "Content-Type: application/x-www-form-urlencoded\r\n", "abc",
       "image/png", "attachment; filename*=UTF-8''a.png"},
      {"/v1/media", "Content-Type: application/x-www-form-urlencoded\r\n", kPng, "image/png", ""},
      {"/v1/media?filename=notes", "Content-Type: multipart/form-data; boundary=x\r\n", kPng,
       "image/png", "attachment; filename*=UTF-8''notes"},
      {"/v1/media?filename=a/b+c.pdf", "Content-Type: application/pdf\r\n", "%PDF", "application/pdf",
       "attachment; filename*=UTF-8''a%2Fb%20c.pdf"},
  };
  for (const auto& c : cases) {
    auto up = call("POST", c.target, c.body, c.header);
    ASSERT_EQ(up.status, 200) << c.target << " " << up.body;
    const auto media = body_of(up)["media"];
    EXPECT_TRUE(media["id"].get<std::string>().starts_with("med_"));
    EXPECT_EQ(media["contentType"], c.type) << c.target;
    EXPECT_EQ(media["size"], c.body.size());
    // An empty disposition marks a case uploaded without a name, so the reply must then have no
    // filename field.
    EXPECT_EQ(media.contains("filename"), !c.disposition.empty());

    auto got = call("GET", "/v1/media/" + media["id"].get<std::string>());
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.headers["Content-Type"], c.type);
    EXPECT_EQ(got.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(got.headers["Cache-Control"], "private, max-age=3600");
    EXPECT_EQ(got.headers["Content-Disposition"], c.disposition) << c.target;
  }
}

TEST_P(MediaAndAccountRoutesTest, MediaRefusals) {
  start();
  if (IsSkipped()) return;
  const std::string bad = "body must be the file, 1 byte – 25 MiB";
  auto empty = call("POST", "/v1/media");
  EXPECT_EQ(empty.status, 400);
  EXPECT_EQ(body_of(empty)["error"]["message"], bad);
  // Over the cap by its declared length: refused before any byte is read.
  testing::RawClient c(http->port());
  // 26214401 is 25 * 1024 * 1024 + 1, one byte over. None of the body is sent, so the answer can
  // only rest on the header.
  auto big = c.exchange("POST /v1/media HTTP/1.1\r\nHost: x\r\n" + auth() +
                        "Content-Length: 26214401\r\n\r\n");
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(body_of(big)["error"]["message"], bad);

  struct Stored {
    std::string app;
    std::int64_t expires_in;
  };
  // One file is still live but belongs to another app, the other is the app's own and ran out a
  // second ago. Both must look the same as an unknown id.
  for (const Stored& s : {Stored{testing::kOtherAppId, 60000}, Stored{testing::kAppId, -1000}}) {
    store::Media m;
    m.id = secret::id("med_");
    m.app_id = s.app;
    m.content_type = "text/plain";
    m.data = "x";
    m.expires_at = store::system_now() + s.expires_in;
    ASSERT_TRUE(st->put_media({}, m).ok());
    auto got = call("GET", "/v1/media/" + m.id);
    EXPECT_EQ(got.status, 404) << s.app;
    EXPECT_EQ(body_of(got)["error"], json({{"code", "not_found"}, {"message", "not found"}}));
  }
}

TEST_P(MediaAndAccountRoutesTest, AccountsAreTheAppsOwnNewestFirst) {
  start();
  if (IsSkipped()) return;
  EXPECT_EQ(call("GET", "/v1/accounts").body, "{\"accounts\":[]}\n");

  struct Row {
    std::string app, owner;
  };
  std::vector<std::string> ids;
  // Leaves ids[0] and ids[1] with the calling app and ids[2] with the other one; the checks below
  // rely on this order.
  for (const Row& r : {Row{testing::kAppId, "user:1"}, Row{testing::kAppId, "user:2"},
                       Row{testing::kOtherAppId, "user:1"}}) {
    store::Account a;
    a.id = secret::id("acc_");
    a.app_id = r.app;
    a.owner = r.owner;
    a.channel = "telegram";
    a.external_id = a.id;
    a.credentials = "sealed";
    ASSERT_TRUE(st->upsert_account({}, a).ok());
    ids.push_back(a.id);
    // Newest first needs each account its own millisecond: a fast database
    // writes two in one, and then the order between them is the ids'.
    while (store::system_now() <= a.created_at) std::this_thread::yield();
  }
  auto all = body_of(call("GET", "/v1/accounts"))["accounts"];
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], ids[1]);
  EXPECT_EQ(all[1]["id"], ids[0]);
  EXPECT_FALSE(all[0].contains("credentials"));
  // In a query `+` reads as a space, so the filter arrives as ` user:1 ` and matches only if it is
  // trimmed.
  auto mine = body_of(call("GET", "/v1/accounts?owner=+user:1+"))["accounts"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["id"], ids[0]);

  EXPECT_EQ(body_of(call("GET", "/v1/accounts/" + ids[0]))["account"]["owner"], "user:1");
  // Another app's account must be answered as missing for reading and deleting alike.
  for (const std::string method : {"GET", "DELETE"}) {
    auto foreign = call(method, "/v1/accounts/" + ids[2]);
    EXPECT_EQ(foreign.status, 404) << method;
    EXPECT_EQ(body_of(foreign)["error"]["message"], "not found");
  }
  // Deleting works once: afterwards both a read and a second delete find nothing.
  EXPECT_EQ(body_of(call("DELETE", "/v1/accounts/" + ids[0])), json({{"ok", true}}));
  EXPECT_EQ(call("GET", "/v1/accounts/" + ids[0]).status, 404);
  EXPECT_EQ(call("DELETE", "/v1/accounts/" + ids[0]).status, 404);
}

// Pins the edge cases: the first of two equal names wins, a name without `=` gives an empty value,
// a broken escape stays as it came, and `é` is escaped as its two UTF-8 bytes.
TEST(QueryText, ValuesAndPathSegments) {
  EXPECT_EQ(query_value("a=1&filename=x%20y+z&filename=second", "filename"), "x y z");
  EXPECT_EQ(query_value("owner", "owner"), "");
  EXPECT_EQ(query_value("a=%zz", "a"), "%zz");
  EXPECT_EQ(escape_path_segment("a b/c?$&+:=@~-_.é"), "a%20b%2Fc%3F$&+:=@~-_.%C3%A9");
}

// The dialect becomes the end of the test's name, so a value added here may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Dialects, MediaAndAccountRoutesTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::api
