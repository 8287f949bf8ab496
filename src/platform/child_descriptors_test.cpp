#include "platform/child_descriptors.h"

#include "eventually.h"
#include "platform/detached.h"
#include "platform/process.h"
#include "platform/pty.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace mirvane::platform {
namespace {

using namespace std::chrono_literals;

// From here on close_range fails in this process and its children as on a
// kernel before Linux 5.9.
bool refuse_close_range() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 && ::syscall(SYS_close_range, 3u, 3u, 0u) != 0;
}

// A loopback listener without close-on-exec, as Asio opens them.
int open_listener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) return -1;
  return fd;
}

// What a shell started by each way of starting a program finds open.
struct Seen {
  std::string by_run, by_pty, by_detached;
};

Seen descriptors_children_see(const std::filesystem::path& folder) {
  Seen seen;
  // ls lists the shell's descriptors while the shell only waits for it.
  const std::string list = "ls -1 /proc/$$/fd; :";
  ProcessSetup setup;
  setup.argv = {"bash", "-c", list};
  auto run = run_capture(setup, {}, 120s);
  seen.by_run = run.ok() ? run->out : run.error().full();

  PtySetup pty;
  pty.program = "bash";
  pty.argv = {"bash", "-c", list};
  for (char** e = environ; *e; ++e) pty.env.push_back(*e);
  auto child = pty_spawn(pty);
  if (child.ok()) {
    char buf[256];
    for (ssize_t n; (n = ::read(child->master_fd, buf, sizeof buf)) > 0;) seen.by_pty.append(buf, static_cast<size_t>(n));
    ::close(child->master_fd);
    (void)wait_child(child->pid);
  } else {
    seen.by_pty = child.error().full();
  }

  const auto file = folder / "detached.txt";
  const std::string part = file.string() + ".part";
  auto started =
      spawn_detached({"bash", "-c", "ls -1 /proc/$$/fd > " + part + "; mv " + part + " " + file.string()}, true);
  if (started.ok() && testing::eventually([&] { return std::filesystem::exists(file); }, 120s)) {
    std::ifstream in(file);
    seen.by_detached.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    seen.by_detached = started.ok() ? "no list" : started.error().full();
  }
  return seen;
}

// Every way this layer starts a program hands it its standard streams and
// nothing else of ours, also where the kernel has no close_range (made so
// here by a seccomp filter, in a process of its own).
TEST(ChildDescriptors, AChildSeesOnlyItsStandardStreamsEvenWithoutCloseRange) {
  const std::filesystem::path folder = ::testing::TempDir() + "/child-descriptors-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  for (const bool without_close_range : {false, true}) {
    SCOPED_TRACE(without_close_range ? "without close_range" : "with close_range");
    std::filesystem::remove(folder / "detached.txt");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          if (without_close_range && !refuse_close_range()) {
            std::fprintf(stderr, "cannot take close_range away\n");
            ::_exit(2);
          }
          const int listener = open_listener();
          if (listener < 0) ::_exit(3);
          const Seen seen = descriptors_children_see(folder);
          const bool only_streams =
              seen.by_run == "0\n1\n2\n" && seen.by_pty == "0\r\n1\r\n2\r\n" && seen.by_detached == "0\n1\n2\n";
          if (!only_streams)
            std::fprintf(stderr, "run: [%s] pty: [%s] detached: [%s]\n", seen.by_run.c_str(), seen.by_pty.c_str(),
                         seen.by_detached.c_str());
          ::_exit(only_streams ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace mirvane::platform
