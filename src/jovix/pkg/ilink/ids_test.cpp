/*
 * Checks the identifier formats both on random draws, where only the shape can be asserted, and on
 * fixed inputs with known results. It also pins the byte limit of the body cut.
 */
#include "jovix/pkg/ilink/ids.h"

#include "base/base64.h"

#include <gtest/gtest.h>

#include <set>

namespace jovix::ilink {
namespace {

TEST(Ids, ClientIdsAreVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_client_id();
    ASSERT_TRUE(id.ok());
    ASSERT_EQ(id->size(), 36u) << *id;
    // The dashes of the 8-4-4-4-12 form; position 14 then holds the version digit and 19 the
    // variant digit.
    for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[p], '-') << *id;
    for (size_t p = 0; p < 36; ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) continue;
      EXPECT_NE(std::string("0123456789abcdef").find((*id)[p]), std::string::npos) << *id;
    }
    EXPECT_EQ((*id)[14], '4') << *id;
    // The variant bits 10 leave two free bits, so the digit is 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(client_id_from(std::string(16, '\xFF')), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(client_id_from(std::string(16, '\0')), "00000000-0000-4000-8000-000000000000");
}

TEST(Ids, UinIsTheBase64OfTheDecimalText) {
  EXPECT_EQ(uin_text(7), "Nw==");
  EXPECT_EQ(uin_text(4294967295u), mirvane::base::base64_encode("4294967295"));
  for (int i = 0; i < 50; ++i) {
    auto uin = generate_uin();
    ASSERT_TRUE(uin.ok());
    auto text = mirvane::base::base64_decode(*uin);
    ASSERT_TRUE(text.has_value()) << *uin;
    ASSERT_FALSE(text->empty());
    // Decimal text has no leading zero unless the number is 0 itself.
    EXPECT_TRUE(text->size() == 1 || (*text)[0] != '0') << *text;
    EXPECT_LT(std::stoull(*text), 4294967296ull);
  }
}

TEST(Ids, TruncateCutsBodiesOverTwoHundredBytes) {
  EXPECT_EQ(truncate_body(std::string(200, 'a')), std::string(200, 'a'));
  EXPECT_EQ(truncate_body(std::string(300, 'b')), std::string(200, 'b') + "\xE2\x80\xA6");
  // The cut counts bytes, even inside a character.
  std::string cjk;
  // 70 characters of 3 bytes make 210 bytes; the cut at 200 keeps 66 whole characters and 2 bytes
  // of the next.
  for (int i = 0; i < 70; ++i) cjk += "\xE4\xB8\xAD";
  EXPECT_EQ(truncate_body(cjk), cjk.substr(0, 200) + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace jovix::ilink
