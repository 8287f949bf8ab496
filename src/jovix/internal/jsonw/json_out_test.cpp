/*
 * Pins the exact text both encoders produce: the first test passes single strings through
 * `encode`, the second checks key order for the two nlohmann object types and the line feed of
 * `encode_line`.
 */
#include "jovix/internal/jsonw/json_out.h"

#include <gtest/gtest.h>

namespace jovix::jsonw {
namespace {

TEST(JsonOut, EscapesLikeTheGatewaysPeersExpect) {
  struct Case {
    std::string text;
    std::string json;
  };
  // Raw literals hold the backslash of an expected escape as it is; the rows for U+FFFD use an
  // ordinary literal because the bytes EF BF BD must be real bytes.
  const Case cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"quote \" and \\ and \n", R"("quote \" and \\ and \n")"},
      {"中文 stays", "\"中文 stays\""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(nlohmann::json(c.text)), c.json) << c.text;
}

TEST(JsonOut, OnTheSpotObjectsSortKeysRecordsKeepTheirOrder) {
  nlohmann::json spot;
  spot["zeta"] = 1;
  spot["alpha"] = "x";
  EXPECT_EQ(encode_line(spot), "{\"alpha\":\"x\",\"zeta\":1}\n");

  nlohmann::ordered_json record;
  record["id"] = "evt_1";
  record["type"] = "message.received";
  record["account"] = {{"id", "acc_1"}};
  EXPECT_EQ(encode(record), R"({"id":"evt_1","type":"message.received","account":{"id":"acc_1"}})");
}

}  // namespace
}  // namespace jovix::jsonw
