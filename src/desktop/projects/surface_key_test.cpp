#include "desktop/projects/surface_key.h"

#include "serve_child.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// CPython's hash of bytes is SipHash-1-3 with zero keys when
// PYTHONHASHSEED is 0.
std::string cpython_key(const std::string& bytes) {
  std::string literal;
  for (unsigned char c : bytes) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    literal += hex;
  }
  const std::string script = "print('surface-%x' % (hash(b'" + literal + "') & 0xFFFFFFFFFFFFFFFF))";
  testing::ChildEnv env;
  env["PYTHONHASHSEED"] = "0";
  testing::ChildRun r = testing::run_child({"/usr/bin/python3", "-c", script}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

TEST(SurfaceKey, MatchesCPythonsSipHash13) {
  using O = std::optional<std::string>;
  using P = std::optional<std::filesystem::path>;
  struct Case {
    O first;
    P folder;
    O second;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {O(""), std::nullopt, std::nullopt},
      {O("a"), P("/srv/app"), O("b")},
      {O("b"), P("/srv/app"), O("a")},
      {O("ws-1"), P(std::string("/srv/\xff\xfe")), std::nullopt},
      {O("日本語"), std::nullopt, O("tab 2")},
  };
  std::vector<std::string> keys;
  for (const Case& c : cases) {
    const std::string key = surface_key(c.first, c.folder, c.second);
    EXPECT_EQ(key, cpython_key(surface_key_bytes(c.first, c.folder, c.second)));
    EXPECT_TRUE(key.starts_with("surface-"));
    EXPECT_LE(key.size(), 8u + 16u);
    EXPECT_EQ(key, surface_key(c.first, c.folder, c.second));
    keys.push_back(key);
  }
  // Absent and empty differ; the order of the parts counts.
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_NE(keys[2], keys[3]);
  // A folder name that is not UTF-8 is read with replacement characters.
  EXPECT_EQ(surface_key_bytes(O("ws-1"), P(std::string("/srv/\xff\xfe")), std::nullopt),
            surface_key_bytes(O("ws-1"), P("/srv/\xEF\xBF\xBD\xEF\xBF\xBD"), std::nullopt));
}

}  // namespace
}  // namespace mirvane::desktop
