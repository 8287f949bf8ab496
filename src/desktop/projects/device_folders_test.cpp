#include "desktop/projects/device_folders.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

TEST(DeviceFolders, PathRules) {
  EXPECT_EQ(device_path_join("/", "etc"), "/etc");
  EXPECT_EQ(device_path_join("/home/user", "src"), "/home/user/src");
  EXPECT_EQ(device_path_join("/home/user/", "src"), "/home/user/src");
  EXPECT_EQ(device_path_join("", "src"), "src");
  EXPECT_EQ(device_path_join("/srv", "-x"), "/srv/-x");

  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  for (const Case& c : std::vector<Case>{{"/home/user/", "/home"},
                                         {"/home/user", "/home"},
                                         {"/home", "/"},
                                         {"/", std::nullopt},
                                         {"", std::nullopt},
                                         {"//", std::nullopt},
                                         {"/a//b", "/a"},
                                         {"rel", std::nullopt}})
    EXPECT_EQ(device_path_parent(c.path), c.parent) << c.path;

  EXPECT_TRUE(device_paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(device_paths_equal("/a/b", "a/b"));
  EXPECT_FALSE(device_paths_equal("/a/b", "/a/c"));
}

TEST(DeviceFolders, ListingParamsKeepThePathOneArgumentAfterTheOptions) {
  EXPECT_EQ(codec::to_json(list_folder_params("-rf /")).value(),
            R"({"argv":["ls","-1Ap","--","-rf /"],"timeout_ms":10000})");
}

TEST(DeviceFolders, ListingReplies) {
  struct Case {
    const char* reply;
    std::vector<std::string> names;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {R"({"exit_code":0,"stdout":"a/\nb\n.c/\r\nD/\n\n"})", {"a", "D", ".c"}, std::nullopt},
      {R"({"exit_code":0,"stdout":"Zeta/\nalpha/\nBeta/"})", {"alpha", "Beta", "Zeta"}, std::nullopt},
      {R"({"exit_code":0,"stdout":".git/\nsrc/\n"})", {"src", ".git"}, std::nullopt},
      // Equal lower-case forms keep ls's order; a prefix sorts first.
      {R"({"exit_code":0,"stdout":"ab/\nAB/\na/\n-x/\n with space /\n"})",
       {" with space ", "-x", "a", "ab", "AB"}, std::nullopt},
      {R"({"exit_code":0,"stdout":"Éa/\néb/\n"})", {"Éa", "éb"}, std::nullopt},
      {R"({"exit_code":0})", {}, std::nullopt},
      {R"({"exit_code":2,"stderr":"ls: cannot access 'x': No such file or directory\n"})", {},
       "ls: cannot access 'x': No such file or directory"},
      {R"({"exit_code":0.0,"stderr":"odd"})", {}, "odd"},
      {R"({"exit_code":null})", {}, "cannot list the folder"},
      {R"({})", {}, "cannot list the folder"},
      {R"({"exit_code":1,"stderr":5})", {}, "cannot list the folder"},
  };
  for (const Case& c : cases) {
    auto names = folder_names_from_listing(codec::parse(c.reply).value());
    if (c.error) {
      ASSERT_FALSE(names.ok()) << c.reply;
      EXPECT_EQ(names.error().message(), *c.error) << c.reply;
    } else {
      ASSERT_TRUE(names.ok()) << c.reply << ": " << names.error().full();
      EXPECT_EQ(*names, c.names) << c.reply;
    }
  }
}

TEST(DeviceFolders, HomeAndMkdirReplies) {
  std::vector<std::pair<std::string, std::string>> asked;
  codec::Value answer;
  DeviceServiceCall call = [&](const std::string& device, std::string method,
                               codec::Value params) -> base::Result<codec::Value> {
    asked.emplace_back(device + " " + method, codec::to_json(params).value());
    return answer;
  };
  answer = codec::parse(R"({"home":"/home/ada","os":"linux"})").value();
  EXPECT_EQ(device_home_folder(call, "ssh:box").value(), "/home/ada");
  EXPECT_EQ(asked.back().first, "ssh:box machine.info");
  for (const char* reply : {R"({"home":""})", R"({})", R"({"home":3})"}) {
    answer = codec::parse(reply).value();
    auto home = device_home_folder(call, "ssh:box");
    ASSERT_FALSE(home.ok());
    EXPECT_EQ(home.error().message(), "Mirvane there is too old to report its home folder");
  }

  answer = codec::parse(R"({"exit_code":0,"stdout":"","stderr":""})").value();
  EXPECT_TRUE(make_device_folder(call, "ssh:box", "/srv", "-x").ok());
  EXPECT_EQ(asked.back().second, R"({"argv":["mkdir","--","-x"],"cwd":"/srv","env":{},"timeout_ms":30000})");
  answer = codec::parse(R"({"exit_code":1,"stdout":"","stderr":""})").value();
  auto failed = make_device_folder(call, "ssh:box", "/srv", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "");
  answer = codec::parse(R"({"exit_code":1,"stderr":"mkdir: cannot create directory 'x': File exists\n"})").value();
  EXPECT_EQ(make_device_folder(call, "ssh:box", "/srv", "x").error().message(),
            "mkdir: cannot create directory 'x': File exists");
  answer = codec::parse(R"({"timed_out":true})").value();
  EXPECT_EQ(make_device_folder(call, "ssh:box", "/srv", "x").error().message(), "mkdir did not finish in time");
}

}  // namespace
}  // namespace mirvane::desktop
