#include "platform/open_files.h"

#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

// The kernel's name for a descriptor follows the file: it names where the
// file is now, not the name it was opened by.
TEST(OpenFiles, DescriptorPathFollowsTheFile) {
  testing::TempDir dir;
  const fs::path where = fs::canonical(dir.path());
  const int fd = ::open((where / "a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto opened = descriptor_path(fd);
  ASSERT_TRUE(opened.ok()) << opened.error().full();
  EXPECT_EQ(*opened, where / "a");
  fs::rename(where / "a", where / "b");
  EXPECT_EQ(descriptor_path(fd).value(), where / "b");
  ::close(fd);
  EXPECT_FALSE(descriptor_path(fd).ok());
}

TEST(OpenFiles, SocketsHeldByAProcess) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(pair[0], &st), 0);
  const auto mine = sockets_held_by(::getpid());
  EXPECT_EQ(mine.listing, HeldSockets::Listing::read);
  EXPECT_TRUE(mine.inodes.contains(st.st_ino));

  // A child holds none of ours; once reaped it is gone.
  ProcessSetup setup;
  setup.argv = {"sleep", "1000"};
  auto child = spawn_piped(setup, {StdioMode::null, StdioMode::null, StdioMode::null});
  ASSERT_TRUE(child.ok()) << child.error().full();
  const auto its = sockets_held_by(child->pid);
  EXPECT_EQ(its.listing, HeldSockets::Listing::read);
  EXPECT_FALSE(its.inodes.contains(st.st_ino));
  signal_process(child->pid, SIGKILL);
  ASSERT_TRUE(wait_child(child->pid).ok());
  EXPECT_EQ(sockets_held_by(child->pid).listing, HeldSockets::Listing::gone);

  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(sockets_held_by(::getpid()).inodes.contains(st.st_ino));
}

}  // namespace
}  // namespace mirvane::platform
