/*
 * Runs bot_reply_link over a table of links against one chat folder, /work/site, and
 * bot_link_file_openable over real entries on disk. The first test compares both the kind and the
 * target; the second makes a pipe in the temporary directory. It needs a POSIX system, for mkfifo
 * and /dev/null.
 */
#include "desktop/bots/bot_links.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace mirvane::desktop {
namespace {

using Kind = LinkChoice::Kind;

TEST(BotLinks, OnlyWebPagesAndFilesOpen) {
  struct Case {
    const char* link;
    bool remote;
    Kind kind;
    const char* target;
  };
  // Refused links are expected to carry their target unchanged, and with remote set an https page
  // yields OpenInBrowser rather than OpenExternal.
  const Case cases[] = {
      {"https://example.com/a?b", false, Kind::OpenExternal, "https://example.com/a?b"},
      {"HTTP://example.com", false, Kind::OpenExternal, "HTTP://example.com"},
      {"http://localhost:3000", false, Kind::OpenInBrowser, "http://localhost:3000"},
      {"https://example.com", true, Kind::OpenInBrowser, "https://example.com"},
      {"report.pdf", false, Kind::OpenFile, "/work/site/report.pdf"},
      {"file:///work/site/x.png", false, Kind::OpenFile, "/work/site/x.png"},
      // Nothing outside the chat's folder.
      {"file:///tmp/x.png", false, Kind::Refuse, "file:///tmp/x.png"},
      {"../other/report.pdf", false, Kind::Refuse, "../other/report.pdf"},
      {"mailto:a@b.c", false, Kind::Refuse, "mailto:a@b.c"},
      {"javascript:alert(1)", false, Kind::Refuse, "javascript:alert(1)"},
      {"JavaScript:alert(1)", false, Kind::Refuse, "JavaScript:alert(1)"},
      {"data:text/html,x", false, Kind::Refuse, "data:text/html,x"},
      {"vscode://file/etc", false, Kind::Refuse, "vscode://file/etc"},
      {"ssh://host", false, Kind::Refuse, "ssh://host"},
      {"", false, Kind::Refuse, ""},
  };
  for (const Case& c : cases) {
    const LinkChoice got = bot_reply_link(c.link, std::filesystem::path("/work/site"), c.remote);
    EXPECT_EQ(got.kind, c.kind) << c.link;
    EXPECT_EQ(got.target.toStdString(), c.target) << c.link;
  }
}

TEST(BotLinks, PipesAndDevicesAreNotOpened) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bot-links-test";
  std::filesystem::create_directories(dir);
  const std::filesystem::path fifo = dir / "pipe";
  // mkfifo fails when the path exists, so a pipe left by an interrupted run is removed first;
  // remove() on a missing path just returns false.
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(bot_link_file_openable(std::filesystem::status(fifo).type()));
  EXPECT_FALSE(bot_link_file_openable(std::filesystem::status("/dev/null").type()));
  // A missing file gets the type not_found from status(), without an exception, and is turned down
  // like the pipe.
  EXPECT_FALSE(bot_link_file_openable(std::filesystem::status(dir / "missing").type()));
  EXPECT_TRUE(bot_link_file_openable(std::filesystem::status(dir).type()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace mirvane::desktop
