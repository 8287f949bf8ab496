// The changing file operations against a folder swapped for a link while
// they run: a second thread exchanges a folder of the workspace with a link
// to elsewhere (renameat2 RENAME_EXCHANGE) in a loop, and nothing may land,
// change or be removed where the link leads, nor a temporary file be left
// there.
#include "core/links/fs_ops/fs_ops.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

std::string q(const fs::path& p) {
  std::string out;
  codec::append_json_string(out, p.native());
  return out;
}

// Swaps `a` and `b` as fast as it can until it leaves scope.
class Swapper {
 public:
  Swapper(fs::path a, fs::path b)
      : a_(std::move(a)), b_(std::move(b)), thread_([this] {
          while (!stop_.load(std::memory_order_relaxed))
            if (::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0)
              swaps_.fetch_add(1, std::memory_order_relaxed);
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  uint64_t swaps() const { return swaps_.load(); }

 private:
  fs::path a_, b_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> swaps_{0};
  std::thread thread_;
};

// Every name in `dir` with the text of each file ("<folder>" for a folder).
std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().native();
    auto text = base::read_file(e.path());
    out[name] = e.is_directory() ? std::string("<folder>") : text.ok() ? *text : std::string("?");
  }
  return out;
}

void put_at(int dirfd, const char* name, std::string_view text) {
  int fd = ::openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST(FsRace, ChangesStayInTheFolderThatWasJudged) {
  testing::TempHome home;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", std::nullopt);
  const fs::path u = home.user();
  const fs::path tmp = home.root() / "tmp";
  env.set("TMPDIR", tmp.string());
  const fs::path ws = u / "proj";
  const fs::path race = ws / "race";
  fs::create_directories(race / "d");
  fs::create_directories(tmp);
  // Where the link leads: for an agent thread a folder of the home outside
  // its workspace, for another device the sign-in keys.
  const fs::path elsewhere = u / "victim";
  const fs::path keys = u / ".ssh";
  auto fill = [](const fs::path& v) {
    fs::remove_all(v);
    fs::create_directories(v);
    ASSERT_TRUE(base::write_file_atomic(v / "E", "old\n").ok());
    ASSERT_TRUE(base::write_file_atomic(v / "F", "keep\n").ok());
  };
  // The real folder stays reachable by its descriptor wherever it is renamed.
  const int real = ::open((race / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(real, 0);
  struct Op {
    const char* method;
    std::string params;
    std::function<void()> prepare;
  } ops[] = {
      {"fs.write", R"({"path":)" + q(race / "d" / "X") + R"(,"content":"planted\n"})", [] {}},
      {"fs.write", R"({"path":)" + q(race / "d" / "E") + R"(,"content":"+\n","append":true})",
       [&] { put_at(real, "E", "old\n"); }},
      {"fs.edit", R"({"path":)" + q(race / "d" / "E") + R"(,"old":"old","new":"new"})",
       [&] { put_at(real, "E", "old\n"); }},
      {"fs.mkdir", R"({"path":)" + q(race / "d" / "M" / "N") + "}",
       [&] {
         const int m = ::openat(real, "M", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         if (m >= 0) {
           ::unlinkat(m, "N", AT_REMOVEDIR);
           ::close(m);
         }
         ::unlinkat(real, "M", AT_REMOVEDIR);
       }},
      {"fs.rm", R"({"path":)" + q(race / "d" / "F") + "}", [&] { put_at(real, "F", "mine\n"); }},
      {"fs.rm", R"({"path":)" + q(race / "d" / "E") + R"(,"recursive":true})",
       [&] { put_at(real, "E", "mine\n"); }},
  };
  struct Who {
    const char* name;
    FsCaller caller;
    fs::path kept_off;
  } whos[] = {
      {"edit thread", FsCaller::agent_thread(AccessLevel::edit, {ws}), elsewhere},
      {"another device", FsCaller::guarded, keys},
  };
  constexpr int kTries = 600;
  for (const Who& who : whos) {
    SCOPED_TRACE(who.name);
    fs::remove(race / "l");
    fs::create_directory_symlink(who.kept_off, race / "l");
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.method) + " " + op.params);
      fill(who.kept_off);
      const auto before = contents_of(who.kept_off);
      {
        Swapper swapper(race / "d", race / "l");
        for (int i = 0; i < kTries && contents_of(who.kept_off) == before; ++i) {
          op.prepare();
          // Refused or done: either way nothing may reach the other side.
          (void)fs_ops_dispatch(op.method, codec::parse_value(op.params).value(), who.caller);
        }
        EXPECT_GT(swapper.swaps(), 0u);
      }
      EXPECT_EQ(contents_of(who.kept_off), before);
      // Once the folder holds still, the operation works in it.
      if (fs::is_symlink(race / "d")) {
        ASSERT_EQ(::renameat2(AT_FDCWD, (race / "d").c_str(), AT_FDCWD, (race / "l").c_str(),
                              RENAME_EXCHANGE),
                  0);
      }
      op.prepare();
      auto settled = fs_ops_dispatch(op.method, codec::parse_value(op.params).value(), who.caller);
      EXPECT_TRUE(settled.ok()) << settled.error().full();
      EXPECT_EQ(contents_of(who.kept_off), before);
    }
  }
  ::close(real);
}

}  // namespace
}  // namespace mirvane::core
