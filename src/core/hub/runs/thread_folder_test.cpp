// The SSH thread folder: the script run on the server (for real, in a
// shell here) and how its reply is judged.
#include "core/hub/runs/thread_folder.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(ThreadFolder, TheScriptMakesTheFolderAndPrintsIt) {
  testing::TempDir dir;
  const codec::Value params = ssh_thread_folder_params(42);
  EXPECT_EQ(params.find("timeout_ms")->as_u64(), 10000u);
  std::vector<std::string> argv;
  for (const auto& a : params.find("argv")->as_array()) argv.push_back(a.as_string());
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[3], "42");
  platform::ProcessSetup setup;
  setup.argv = argv;
  setup.env = {{"HOME", dir.path().string()}};
  auto run = platform::run_capture(setup, "", std::chrono::seconds(60));
  ASSERT_TRUE(run.ok()) << run.error().full();
  ASSERT_EQ(run->status.code, 0) << run->err;
  const auto folder = dir.path() / ".mirvane/remote/threads/42";
  EXPECT_EQ(run->out, folder.string());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(ThreadFolder, Replies) {
  struct Case {
    const char* reply;
    const char* outcome;  // the folder, or "error: ..."
  } cases[] = {
      {R"({"exit_code":0,"stdout":" /home/u/.mirvane/remote/threads/7\n","stderr":""})",
       "/home/u/.mirvane/remote/threads/7"},
      {R"({"exit_code":0,"stdout":"  \n","stderr":"odd"})", "error: odd"},
      {R"({"exit_code":1,"stdout":"/x","stderr":" mkdir: Permission denied\n"})",
       "error: mkdir: Permission denied"},
      {R"({"exit_code":"0","stdout":"/x"})", "error: cannot make the thread's folder"},
      {R"({"exit_code":-1,"stdout":"/x","stderr":7})", "error: cannot make the thread's folder"},
      {R"({"stdout":"/x"})", "error: cannot make the thread's folder"},
      {R"("no")", "error: cannot make the thread's folder"},
  };
  for (const auto& c : cases) {
    auto got = thread_folder_from_exec(codec::parse(c.reply).value());
    EXPECT_EQ(got.ok() ? got->string() : "error: " + got.error().full(), c.outcome) << c.reply;
  }
}

}  // namespace
}  // namespace mirvane::core
