/*
 * Checks links in two stages, as a click uses them. The first test runs the choice by itself on a
 * folder that need not exist, since only text is compared. The second builds a real folder with
 * files, a symbolic link and a pipe, then passes each OpenFile choice on to the check that reads
 * the disk.
 */
#include "desktop/conversation/reply_links.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

using K = LinkChoice::Kind;

// Covers web addresses, schemes that need the user's consent, refused schemes and paths in one
// table. The same public address appears with `remote` off and on because that flag alone changes
// where it opens.
TEST(ReplyLinksTest, EachLinkGoesWhereItsSchemeSays) {
  const std::filesystem::path folder = "/w/p";
  struct Case {
    const char* link;
    bool remote;
    K kind;
    const char* target;
  };
  const Case cases[] = {
      {"https://example.com/a", false, K::OpenExternal, "https://example.com/a"},
      {"  HTTP://Example.com ", false, K::OpenExternal, "HTTP://Example.com"},
      {"http://localhost:5173/", false, K::OpenInBrowser, "http://localhost:5173/"},
      {"http://127.0.0.1:8000", false, K::OpenInBrowser, "http://127.0.0.1:8000"},
      {"http://[::1]:3000/x", false, K::OpenInBrowser, "http://[::1]:3000/x"},
      {"https://example.com/a", true, K::OpenInBrowser, "https://example.com/a"},
      {"mailto:a@example.com", false, K::AskExternal, "mailto:a@example.com"},
      {"vscode://file/x", false, K::AskExternal, "vscode://file/x"},
      {"tel:+123", false, K::AskExternal, "tel:+123"},
      {"javascript:alert(1)", false, K::Refuse, "javascript:alert(1)"},
      {"JavaScript:alert(1)", false, K::Refuse, "JavaScript:alert(1)"},
      {"data:text/html,<b>x</b>", false, K::Refuse, "data:text/html,<b>x</b>"},
      {"about:blank", false, K::Refuse, "about:blank"},
      {"http:nohost", false, K::Refuse, "http:nohost"},
      {"file:///w/p/a.md", false, K::OpenFile, "/w/p/a.md"},
      {"file://other-host/a.md", false, K::Refuse, "file://other-host/a.md"},
      {"src/main.cpp", false, K::OpenFile, "/w/p/src/main.cpp"},
      {"./docs/My%20Notes.md#intro", true, K::OpenFile, "/w/p/docs/My Notes.md"},
      // Paths stay in the thread's folder.
      {"/etc/hosts", false, K::Refuse, "/etc/hosts"},
      {"/etc/hosts", true, K::Refuse, "/etc/hosts"},
      {"../other/a.md", true, K::Refuse, "../other/a.md"},
      {"docs/../../p2/a.md", false, K::Refuse, "docs/../../p2/a.md"},
      {"file:///etc/passwd", false, K::Refuse, "file:///etc/passwd"},
      {"", false, K::Refuse, ""},
  };
  for (const Case& c : cases) {
    const LinkChoice got = reply_link_choice(QString::fromUtf8(c.link), folder, c.remote);
    EXPECT_EQ(got.kind, c.kind) << c.link;
    EXPECT_EQ(got.target.toStdString(), c.target) << c.link;
  }
  // Without a folder a relative path leads nowhere.
  EXPECT_EQ(reply_link_choice("a.md", std::nullopt, false).kind, K::Refuse);
}

// On this computer a link opens only an existing regular file whose real
// place is in the thread's folder.
TEST(ReplyLinksTest, LocalFilesOpenOnlyInsideTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::filesystem::path base = dir.path().toStdString();
  const std::filesystem::path folder = base / "proj";
  std::filesystem::create_directories(folder / "src");
  std::ofstream(folder / "README.md") << "# hi";
  std::ofstream(folder / "src" / "main.cpp") << "int main() {}";
  std::ofstream(base / "secret.txt") << "x";
  // By its written path this link lies inside the folder, so the first stage accepts it; only
  // resolving it shows that it leads outside.
  std::filesystem::create_symlink(base / "secret.txt", folder / "escape.txt");
  // A pipe exists but is no regular file, so it must be turned away like the folder "src".
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const std::string f = folder.string();
  struct Case {
    // An empty `target` beside Refuse marks links that pass the first stage and fail on disk;
    // their target is not compared. The other refusals happen in the first stage and list the link
    // itself.
    std::string link;
    K kind;
    std::string target;
  };
  // What the link chose, then whether this computer opens it.
  const Case cases[] = {
      {"README.md", K::OpenFile, f + "/README.md"},
      {"./src/main.cpp:12", K::OpenFile, f + "/src/main.cpp"},
      {"src/main.cpp:12:4", K::OpenFile, f + "/src/main.cpp"},
      {"file://" + f + "/README.md", K::OpenFile, f + "/README.md"},
      {f + "/README.md", K::OpenFile, f + "/README.md"},
      {"../secret.txt", K::Refuse, "../secret.txt"},
      {(base / "secret.txt").string(), K::Refuse, (base / "secret.txt").string()},
      {"escape.txt", K::Refuse, ""},
      {"missing.md", K::Refuse, ""},
      {"src", K::Refuse, ""},
      {"pipe", K::Refuse, ""},
  };
  for (const Case& c : cases) {
    const LinkChoice got = reply_link_choice(QString::fromStdString(c.link), folder, false);
    // The disk is read only for links the first stage let through, so a refused link never reaches
    // local_link_file.
    const std::optional<QString> file =
        got.kind == K::OpenFile ? local_link_file(got.target, folder) : std::optional<QString>();
    // Both stages are folded into one answer: OpenFile only when a file came out at the end, so
    // "missing.md" counts as refused although its path was acceptable.
    EXPECT_EQ(file ? K::OpenFile : K::Refuse, c.kind) << c.link;
    if (file) {
      // The expected path has no ":12" or ":12:4", which shows that the position was dropped after
      // the whole name matched no file.
      EXPECT_EQ(file->toStdString(), c.target) << c.link;
    } else if (got.kind == K::Refuse) {
      EXPECT_EQ(got.target.toStdString(), c.target) << c.link;
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
