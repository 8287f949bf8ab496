#include "core/links/ssh/ssh_upload.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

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

}  // namespace
}  // namespace mirvane::core
