// The file preview's project rule for another device on real services: two
// `mirvane serve`, the first taking the second as the SSH server "b". Where
// a file under the project leads is asked of b's service ("fs.stat"), so a
// link out of the project is refused unread, the project reached through a
// link of its own too; b's agent service (which would need an SSH login)
// is asked only to read a file that stays inside.
#include "desktop/surfaces/web/preview_read.h"

#include "core/links/control_socket/control_client.h"
#include "serve_with_server_b.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

TEST(PreviewReadServe, AnSshServersFileIsReadOnlyWhenItStaysInTheProject) {
  mirvane::testing::ServeWithServerB serves;
  ASSERT_TRUE(serves.ready());
  auto& home_b = serves.home_b;

  const fs::path project = home_b.root() / "project", elsewhere = home_b.root() / "elsewhere";
  fs::create_directories(project / "sub");
  fs::create_directories(elsewhere);
  std::ofstream(project / "notes.txt") << "notes\n";
  std::ofstream(elsewhere / "key.txt") << "secret\n";
  fs::create_symlink(elsewhere / "key.txt", project / "keylink");
  fs::create_directory_symlink(elsewhere, project / "out");
  // The project as the user opened it: through a link.
  fs::create_directory_symlink(project, home_b.root() / "via");
  const fs::path key = fs::canonical(elsewhere / "key.txt");

  enum class Want { outside, unanswered, past_the_check };
  struct Case {
    fs::path project, path;
    Want want;
  };
  const std::vector<Case> cases = {
      {project, project / "keylink", Want::outside},
      {project, project / "out" / "key.txt", Want::outside},
      {home_b.root() / "via", home_b.root() / "via" / "keylink", Want::outside},
      // b's service answers no path with "..": refused all the same.
      {project, project / "sub" / ".." / "keylink", Want::unanswered},
      {project, project / "missing.txt", Want::unanswered},
      {home_b.root() / "via", home_b.root() / "via" / "notes.txt", Want::past_the_check},
      {project, project / "notes.txt", Want::past_the_check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const PreviewBytes got =
        read_preview_bytes(std::string("ssh:b"), c.path, FileKind::Text, device_file_calls_default(), c.project);
    EXPECT_EQ(got.outside, c.want == Want::outside) << got.message << "\n" << got.detail;
    EXPECT_FALSE(got.bytes && got.bytes->find("secret") != std::string::npos);
    switch (c.want) {
      case Want::outside:
        EXPECT_EQ(got.message, "This file leads outside the project");
        EXPECT_EQ(got.detail, key.string());
        break;
      case Want::unanswered:
        EXPECT_EQ(got.bytes, std::nullopt);
        EXPECT_EQ(got.message, "Could not read file");
        break;
      case Want::past_the_check:
        // The bytes, or the agent service's own failure to read them.
        EXPECT_TRUE(got.bytes || got.message == "Could not read file");
        EXPECT_EQ(got.detail.find("where the path leads"), std::string::npos) << got.detail;
        EXPECT_EQ(got.detail.find("fs.stat"), std::string::npos) << got.detail;
        break;
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
