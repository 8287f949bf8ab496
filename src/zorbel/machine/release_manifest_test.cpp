#include "zorbel/machine/release_manifest.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(ReleaseManifest, Reads) {
  Platform v1{"1.2.0", {}};
  Platform win{"1.2.0", {Package{"setup", "https://u/s.exe", "ab"}}};
  struct Case {
    std::string text;
    Feed want;
  } cases[] = {
      {"{}", Feed{}},
      {R"({"windows":null,"linux":null})", Feed{}},
      {R"([null,null])", Feed{}},
      {"{} \t\r\n", Feed{}},
      {R"({"linux":{"version":"1.2.0"}})", Feed{std::nullopt, v1}},
      {R"({"linux":{"version":"1.2.0","files":[]}})", Feed{std::nullopt, v1}},
      {R"({"linux":["1.2.0"]})", Feed{std::nullopt, v1}},
      {R"({"windows":{"files":[{"kind":"setup","url":"https://u/s.exe","sha256":"ab","x":1}],"version":"1.2.0"}})",
       Feed{win, std::nullopt}},
      {R"({"windows":["1.2.0",[["setup","https://u/s.exe","ab"]]]})", Feed{win, std::nullopt}},
      // Keys that differ in letter case are other keys, skipped at every level.
      {R"({"Windows":5,"linux":{"Version":1,"version":"1.2.0"},"extra":[],"extra":{}})", Feed{std::nullopt, v1}},
      {R"({"linux":{"version":""}})", Feed{std::nullopt, Platform{"", {}}}},
  };
  for (const auto& c : cases) {
    auto r = Feed::from_json(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().full();
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(ReleaseManifest, Faults) {
  struct Case {
    std::string text;
    std::string names;  // what the error must name
  } cases[] = {
      {R"({"windows":null,"windows":{"version":"1"}})", "duplicate field `windows`"},
      {R"({"linux":{"version":"1","files":null}})", "invalid type: null, expected a sequence"},
      {R"({"linux":{"files":[{}]}})", "missing field `kind`"},
      {R"({"linux":{"version":"1","files":[{"kind":"setup"}]}})", "missing field `url`"},
      {R"({"linux":{}})", "missing field `version`"},
      {R"([null])", "invalid length 1, expected struct Feed with 2 elements"},
      {R"([])", "invalid length 0, expected struct Feed with 2 elements"},
      {R"([null,null,null])", "trailing characters"},
      {R"({"linux":[]})", "invalid length 0, expected struct Platform with 2 elements"},
      {R"({"linux":["1",[["a","b"]]]})", "invalid length 2, expected struct Package with 3 elements"},
      {R"({"linux":"1.0"})", "expected struct Platform"},
      {R"({"linux":{"version":"1","files":[7]}})", "expected struct Package"},
      {R"("feed")", "expected struct Feed"},
      {R"({"linux":{"version":1}})", "invalid type: integer `1`, expected a string"},
      {R"({} x)", "trailing characters"},
      {"", "EOF"},
      {"  ", "EOF"},
      {R"({"linux":{"version":"1")", "EOF"},
      {R"({"other":[1,}})", "expected value"},
  };
  for (const auto& c : cases) {
    auto r = Feed::from_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().full().find(c.names), std::string::npos) << c.text << ": " << r.error().full();
  }
}

}  // namespace
}  // namespace zorbel
