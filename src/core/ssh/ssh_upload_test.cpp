#include "core/ssh/ssh_upload.h"

#include "base/files.h"
#include "run_async.h"
#include "scoped_env.h"
#include "sshd.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

TEST(UploadFileName, KeepsSafeCharactersAndNamesEmptyOnesFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report 7.pdf", "report_7.pdf"}, {"it's.txt", "it_s.txt"}, {"a/b", "a_b"},
      {"\xc3\xbc.png", "_.png"},        {"\xe6\x97\xa5\xe6\x9c\xac", "__"},
      {"bad\xff.txt", "bad_.txt"},      {"", "file"},
      {".", "file"},                    {"..", "file"},
      {"...", "file"},                  {".env", ".env"},
      {"a.", "a."},                     {"x-y_z.tar.gz", "x-y_z.tar.gz"},
  };
  for (const auto& [name, stored] : cases) EXPECT_EQ(upload_file_name(name), stored) << name;
}

TEST(SshUpload, EachUploadGetsAPrivateFolderOfItsOwn) {
  testing::TempHome home;
  testing::Sshd sshd;
  if (sshd.skip_reason()) GTEST_SKIP() << *sshd.skip_reason();
  testing::ScopedEnv env;
  env.set("MIRVANE_SSH", sshd.client().string());
  SshServer s;
  s.id = "0123456789abcdef0123456789abcdef";
  s.name = "Loop";
  s.host = "127.0.0.1";
  s.user = sshd.user();
  s.port = sshd.port();
  s.auth = SshAuth::Identity;
  s.identity_file = sshd.key().string();

  auto first = testing::run_async(ssh_upload_file(s, "my report.txt", "hello\n"));
  auto second = testing::run_async(ssh_upload_file(s, "my report.txt", "again"));
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_NE(*first, *second);
  const fs::path files = sshd.home() / ".mirvane/remote/files";
  EXPECT_TRUE(first->starts_with(files.string() + "/")) << *first;
  EXPECT_TRUE(first->ends_with("/my_report.txt")) << *first;
  auto text = base::read_file(*first);
  EXPECT_EQ(text.ok() ? *text : std::string(), "hello\n");
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(*first).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace mirvane::core
