// Settings rows that cannot be saved: said once, tried again at the next
// save; folder paths that are not text left out of their rows. Rows are read
// back from the database file with the sqlite3 program.
#include "core/model/db/settings.h"
#include "log_stamps.h"
#include "core/model/db/settings_keys.h"

#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

struct FileDb {
  TempDir dir;
  std::filesystem::path path = dir.path() / "mirvane.db";
  AppDb db = db_open_connection(path).value();

  // Runs SQL on the file with the sqlite3 program; its output.
  std::string sql(const std::string& statement) {
    auto r = platform::run_capture(platform::ProcessSetup{{"sqlite3", path.string(), statement}}, {},
                                   std::chrono::seconds(60));
    EXPECT_TRUE(r.ok());
    return r.ok() ? r->out : "";
  }
  std::string row(const std::string& key) { return sql("SELECT value FROM settings WHERE key = '" + key + "'"); }

  // Saves `p` with empty lists elsewhere; the diagnostics written.
  std::string save(const Prefs& p) {
    ::testing::internal::CaptureStderr();
    db_write_pref_keys(db, p, {}, {}, {});
    return mirvane::testing::without_log_stamps(::testing::internal::GetCapturedStderr());
  }
};

TEST(SettingsFailures, AFailedRowIsSaidOncePerTextAndRetriedByTheNextSave) {
  FileDb f;
  Prefs p = prefs_defaults();
  EXPECT_EQ(f.save(p), "");
  // The file refuses the theme row from now on.
  f.sql(
      "CREATE TRIGGER no_theme_insert BEFORE INSERT ON settings WHEN NEW.key = 'theme' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
      "CREATE TRIGGER no_theme_update BEFORE UPDATE ON settings WHEN NEW.key = 'theme' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  p.theme = "dark";
  EXPECT_EQ(f.save(p), "mirvane: saving setting theme: the database refused the write\n");
  EXPECT_EQ(f.save(p), "");
  p.theme = "light";
  EXPECT_EQ(f.save(p), "mirvane: saving setting theme: the database refused the write\n");
  EXPECT_EQ(f.row("theme"), "null\n");
  // The other rows were still written.
  p.sidebar_usage = false;
  EXPECT_EQ(f.save(p), "");
  EXPECT_EQ(f.row("sidebar_usage"), "false\n");

  // Once the file takes it again, the same text is written at the next save.
  f.sql("DROP TRIGGER no_theme_insert; DROP TRIGGER no_theme_update;");
  EXPECT_EQ(f.save(p), "");
  EXPECT_EQ(f.row("theme"), "\"light\"\n");
  // And a later failure is said again.
  f.sql(
      "CREATE TRIGGER no_theme_update BEFORE UPDATE ON settings WHEN NEW.key = 'theme' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  p.theme = "dark";
  EXPECT_EQ(f.save(p), "mirvane: saving setting theme: the database refused the write\n");
}

TEST(SettingsFailures, FolderPathsThatAreNotTextLeaveTheirRowsWithOneLine) {
  FileDb f;
  Prefs p = prefs_defaults();
  const std::string bad = "/home/u/caf\xe9";
  p.projects = {"/home/u/a", bad, "/home/u/b"};
  p.last_project = bad;
  p.remote_dirs = {{"peer:1", "/srv"}, {"peer:2", bad}};
  TabSet tabs;
  tabs.project = bad;
  tabs.tabs = {std::optional<uint64_t>(3)};
  p.tabs = {tabs};
  const std::string said = f.save(p);
  for (const char* key : {"projects", "last_project", "tabs", "remote_dirs"})
    EXPECT_NE(said.find(std::string("mirvane: saving setting ") + key +
                        ": path contains invalid UTF-8 characters; left out\n"),
              std::string::npos)
        << key << " in: " << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 4);
  EXPECT_EQ(f.row("projects"), "[\"/home/u/a\",\"/home/u/b\"]\n");
  EXPECT_EQ(f.row("last_project"), "null\n");
  EXPECT_EQ(f.row("remote_dirs"), "{\"peer:1\":\"/srv\"}\n");
  EXPECT_EQ(f.row("tabs"), "[{\"project\":null,\"workspace\":null,\"tabs\":[3],\"active\":0}]\n");
  // Saving the same again says nothing more.
  EXPECT_EQ(f.save(p), "");
}

}  // namespace
}  // namespace mirvane::core
