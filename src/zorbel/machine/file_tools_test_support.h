// Shared by the file tool tests: a fresh folder with HOME and ZORBEL_HOME
// inside it, and small helpers to build params and read files back.
#pragma once

#include "base/codec/parse.h"
#include "base/codec/value.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace zorbel::testing {

class FileToolsTest : public ::testing::Test {
 protected:
  FileToolsTest() {
    env_.set("HOME", (dir_.path() / "user").string());
    env_.set("ZORBEL_HOME", (dir_.path() / "user" / ".zorbel").string());
    env_.set("CODEX_HOME", (dir_.path() / "user" / ".codex").string());
    env_.set("CLAUDE_CONFIG_DIR", (dir_.path() / "user" / ".claude").string());
    std::filesystem::create_directories(user());
    std::filesystem::create_directories(work());
  }
  std::filesystem::path root() const { return dir_.path(); }
  std::filesystem::path user() const { return dir_.path() / "user"; }
  std::filesystem::path zhome() const { return user() / ".zorbel"; }
  std::filesystem::path work() const { return dir_.path() / "work"; }

  static void put(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Params from JSON text; repeated keys are kept so that the readers see
  // them, as they do for a request read off the wire.
  static mirvane::base::codec::Value params(const std::string& json) {
    auto v = mirvane::base::codec::parse(json, mirvane::base::codec::Keys::keep_repeated);
    EXPECT_TRUE(v.ok()) << json;
    return v.ok() ? std::move(v).value() : mirvane::base::codec::Value();
  }
  static std::string q(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

 private:
  mirvane::testing::TempDir dir_;
  mirvane::testing::ScopedEnv env_;
};

}  // namespace zorbel::testing
