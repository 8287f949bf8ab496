// Shared by the file tool tests: a fresh folder with HOME and ZORBEL_HOME
// inside it, and small helpers to build params and read files back.
#pragma once

#include "base/codec/parse.h"
#include "base/codec/value.h"
#include "temp_home.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace zorbel::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class FileToolsTest : public ::testing::Test {
 protected:
  FileToolsTest()
      : home_env_("HOME", (dir_.path() / "user").string()),
        zorbel_env_("ZORBEL_HOME", (dir_.path() / "user" / ".zorbel").string()),
        codex_env_("CODEX_HOME", (dir_.path() / "user" / ".codex").string()),
        claude_env_("CLAUDE_CONFIG_DIR", (dir_.path() / "user" / ".claude").string()) {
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
  ScopedEnv home_env_, zorbel_env_, codex_env_, claude_env_;
};

}  // namespace zorbel::testing
