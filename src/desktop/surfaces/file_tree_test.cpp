/*
 * Checks the folder listings, the tree built on them, and the rules for links that lead out of a
 * project. Local cases use real files in temporary folders, while device cases take prepared
 * answers from a map. Background work sits in a queue that the tests run by hand, so they can look
 * at the tree before a listing arrives, or deliver one too late. Most expectations compare the
 * rows as indented text.
 */
#include "desktop/surfaces/file_tree.h"

#include "base/codec/codec.h"

#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/file_tree_bounds.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using core::GitChange;

// Creates the missing parent folders too, so a test can name a deep file directly.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// One string per row: two spaces for each level of depth, then the name, then "/" for a folder. A
// file one level down reads "  main.cpp".
std::vector<std::string> names(const FileTree& tree) {
  std::vector<std::string> out;
  for (const auto& r : tree.rows())
    out.push_back(std::string(r.depth * 2, ' ') + r.entry.name + (r.entry.is_dir ? "/" : ""));
  return out;
}

using Names = std::vector<std::string>;

// The listing of a folder out of an "fs.ls" answer: names as they came (a
// line break, a carriage return, a "/" at the end stay in the name), links
// judged by where they lead, folders first; equal lower-cased names keep
// the answer's order.
TEST(FileListing, ReadsTheServicesListing) {
  // Of these sixteen entries five must vanish: ".git", ".DS_Store", the empty name, the entry
  // without a name and the one whose name is a number. The unusual kind "fifo" is kept and counts
  // as a file.
  const auto reply = base::codec::parse(R"({"path":"/r/","entries":[
      {"name":"b","kind":"file"},{"name":"A","kind":"file"},{"name":"a","kind":"file"},
      {"name":"B","kind":"file"},{"name":"z","kind":"dir"},{"name":".git","kind":"dir"},
      {"name":".DS_Store","kind":"file"},{"name":".env","kind":"file"},{"name":"","kind":"file"},
      {"name":"two\nlines","kind":"file"},{"name":"w\r","kind":"file"},{"name":"to-dir","kind":"symlink"},
      {"name":"to-file","kind":"symlink"},{"name":"odd","kind":"fifo"},{"kind":"file"},{"name":7}]})")
                         .value();
  // Records which paths the callback is asked about, to show that entries with a kind other than
  // "symlink" never reach it.
  std::vector<fs::path> asked;
  auto entries = listing_of_fs_ls(reply, "/r", [&](const fs::path& link) {
    asked.push_back(link);
    return link.filename() == "to-dir";
  });
  ASSERT_TRUE(entries.ok()) << entries.error().full();
  Names got;
  for (const auto& e : *entries) got.push_back(e.name + (e.is_dir ? "/" : ""));
  // "A" stays before "a" and "b" before "B" because each pair is equal once lower-cased and the
  // reply had them in that order. ".env" is listed: a leading dot alone hides nothing.
  EXPECT_EQ(got, (Names{"to-dir/", "z/", ".env", "A", "a", "b", "B", "odd", "to-file", "two\nlines", "w\r"}));
  EXPECT_EQ(entries->front().path, fs::path("/r/to-dir"));
  EXPECT_EQ((*entries)[9].path, fs::path("/r/two\nlines"));
  EXPECT_EQ(asked, (std::vector<fs::path>{"/r/to-dir", "/r/to-file"}));
  // Lower-casing follows Unicode, then compares bytes: "Éa" sorts as "éa".
  auto unicode = listing_of_fs_ls(base::codec::parse(R"({"entries":[{"name":"\u00e9b","kind":"file"},)"
                                                     R"({"name":"\u00c9a","kind":"file"},{"name":"f","kind":"file"}]})")
                                      .value(),
                                  "/r/", {});
  // The folder was given as "/r/", and the joined paths below must still have a single slash. The
  // empty callback is fine here because the reply holds no links.
  ASSERT_TRUE(unicode.ok());
  // "f" comes first because its byte 0x66 is below 0xc3, the first byte of "é" in UTF-8.
  EXPECT_EQ((*unicode)[0].name, "f");
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \x89 escape.
  EXPECT_EQ((*unicode)[1].name, "\xc3\x89" "a");
  EXPECT_EQ((*unicode)[1].path, fs::path("/r/\xc3\x89" "a"));
  // An entry list that is absent, an object instead of an array, or a reply that is itself an
  // array must give an error and not an empty folder.
  for (const char* bad : {R"({})", R"({"entries":{}})", R"([])"})
    EXPECT_FALSE(listing_of_fs_ls(base::codec::parse(bad).value(), "/r", {}).ok()) << bad;
}

TEST(FileListing, LocalFollowsLinksAndHidesGit) {
  mirvane::testing::TempDir dir;
  touch(dir.path() / ".git" / "HEAD");
  touch(dir.path() / ".hidden");
  touch(dir.path() / "sub" / "f");
  // A link to a folder must be listed as a folder, while the dangling one below has no readable
  // target and counts as a file.
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "link");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  Names got;
  for (const auto& e : list_local_folder(dir.path())) got.push_back(e.name + (e.is_dir ? "/" : ""));
  EXPECT_EQ(got, (Names{"link/", "sub/", ".hidden", "dangling"}));
  // A missing local folder gives an empty listing, not an error.
  EXPECT_TRUE(list_local_folder(dir.path() / "nope").empty());
}

// A local tree over a small real folder. The queue is declared before the tree, so it exists when
// the tree takes its background from it and is destroyed after the tree. With everything expanded
// down to "src", the rows are src/, deep/, main.cpp and README, which is where the row numbers in
// the tests come from.
struct LocalTree {
  mirvane::testing::TempDir dir;
  testing::BackgroundQueue queue;
  FileTree tree{queue.background()};
  // Counts `changed` signals, which stand for repaints.
  int repaints = 0;
  LocalTree() {
    touch(dir.path() / "src" / "main.cpp");
    touch(dir.path() / "src" / "deep" / "x.h");
    touch(dir.path() / "README");
    tree.changed.connect([this] { ++repaints; });
  }
  fs::path root() const { return dir.path(); }
};

TEST(FileTree, NewTreeAndMissingRoot) {
  testing::BackgroundQueue q;
  FileTree tree(q.background());
  EXPECT_TRUE(tree.rows().empty());
  EXPECT_EQ(tree.header_text(), "NO FOLDER");
  EXPECT_EQ(tree.empty_text(), "");
  tree.set_root(std::nullopt, fs::path("/no/such/folder"));
  q.run_all();
  EXPECT_TRUE(tree.rows().empty());
  // A local root that cannot be read leaves no status, so the empty text falls back to the general
  // one.
  EXPECT_FALSE(tree.status());
  EXPECT_EQ(tree.empty_text(), "No content yet");
}

TEST(FileTree, ExpandCollapseUsesTheCache) {
  LocalTree t;
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"src/", "README"}));
  t.tree.activate_row(0);
  // The click only queues the listing; the children appear after the queue has run.
  EXPECT_EQ(t.queue.jobs.size(), 1u);
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"src/", "  deep/", "  main.cpp", "README"}));
  t.tree.activate_row(0);  // collapse keeps the listing
  EXPECT_EQ(names(t.tree), (Names{"src/", "README"}));
  t.tree.activate_row(0);
  // The second expansion is served from the cache, so no job is queued and the four rows are there
  // at once.
  EXPECT_TRUE(t.queue.jobs.empty());
  EXPECT_EQ(t.tree.rows().size(), 4u);
  std::vector<fs::path> opened;
  t.tree.open_file.connect([&](const fs::path& p) { opened.push_back(p); });
  t.tree.activate_row(2);
  EXPECT_EQ(opened, (std::vector<fs::path>{t.root() / "src" / "main.cpp"}));
  EXPECT_TRUE(t.tree.is_selected(t.root() / "src" / "main.cpp"));
  t.tree.activate_row(99);  // past the end: nothing
}

TEST(FileTree, RefreshRepaintsOnlyOnChange) {
  LocalTree t;
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  t.tree.activate_row(0);
  t.queue.run_all();
  // Taken after both listings have landed, so that only signals from the refreshes count.
  const int before = t.repaints;
  t.tree.refresh();
  t.queue.run_all();
  EXPECT_EQ(t.repaints, before);
  touch(t.root() / "src" / "added.txt");
  // "deep" was never expanded and has no listing of its own; it disappears because the new listing
  // of "src" lacks it.
  fs::remove_all(t.root() / "src" / "deep");
  t.tree.refresh();
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"src/", "  added.txt", "  main.cpp", "README"}));
  EXPECT_GT(t.repaints, before);
  // A whole listed folder gone: removed with its expansion.
  fs::remove_all(t.root() / "src");
  t.tree.refresh();
  // "src" had a listing, so the refresh visits it, finds no folder there and drops both the
  // listing and the expansion.
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"README"}));
  EXPECT_FALSE(t.tree.has_listing(t.root() / "src"));
}

TEST(FileTree, RevealExpandsAncestorsAndScrollsWhenListed) {
  LocalTree t;
  std::vector<std::size_t> scrolled;
  t.tree.scroll_to_row.connect([&](std::size_t r) { scrolled.push_back(r); });
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  const auto target = t.root() / "src" / "deep" / "x.h";
  // The root is listed already, so this queues "src/deep" and "src". The row of x.h can exist only
  // when both have arrived, which is why exactly one scroll, to row 2, is expected.
  t.tree.reveal(target);
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"src/", "  deep/", "    x.h", "  main.cpp", "README"}));
  EXPECT_EQ(scrolled, (std::vector<std::size_t>{2}));
  EXPECT_TRUE(t.tree.is_selected(target));
  // Outside the root: selected, nothing expanded.
  t.tree.reveal("/elsewhere/file");
  EXPECT_TRUE(t.tree.is_selected("/elsewhere/file"));
  // A path outside the root has no folder to list, so nothing is queued.
  EXPECT_TRUE(t.queue.jobs.empty());
}

TEST(FileTree, RevealPathOfRootAndOutside) {
  LocalTree t;
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  // Selects README, so that the next call has a selection to clear.
  t.tree.activate_row(1);
  // The appended empty part gives the root a trailing slash; it must still be recognised as the
  // root.
  t.tree.reveal_path(t.root() / "");
  EXPECT_FALSE(t.tree.selected());
  // Not zero: revealing the root has queued a fresh listing of it. The outside path must add
  // nothing to that number.
  const auto gen_jobs = t.queue.jobs.size();
  t.tree.reveal_path("/outside");
  EXPECT_EQ(t.queue.jobs.size(), gen_jobs);
  t.queue.run_all();
  // A folder: shown expanded, scrolled to.
  t.tree.reveal_path(t.root() / "src");
  t.queue.run_all();
  // Asked with a trailing slash on purpose, to show that both spellings find the same folder.
  EXPECT_TRUE(t.tree.is_expanded(t.root() / "src/"));
  EXPECT_EQ(t.tree.rows().size(), 4u);
}

TEST(FileTree, GitColoursOfFilesAndFolders) {
  LocalTree t;
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  t.tree.activate_row(0);
  t.queue.run_all();
  core::RepoStatus st;
  // "deep/x.h" sorts before "main.cpp", so this entry decides the colour of "src" although the
  // other file lies directly in it.
  st.changes[t.root() / "src" / "deep" / "x.h"] = GitChange::Untracked;
  st.changes[t.root() / "src" / "main.cpp"] = GitChange::Renamed;
  const int before = t.repaints;
  t.tree.set_repo_status(st);
  t.tree.set_repo_status(st);  // equal: no repaint
  EXPECT_EQ(t.repaints, before + 1);
  // rows: src/, deep/, main.cpp, README
  EXPECT_EQ(t.tree.row_status(2), GitChange::Renamed);
  EXPECT_EQ(git_change_letter(GitChange::Renamed), "R");
  // "deep" has not been expanded; its colour comes from the change map alone and does not need a
  // listing.
  EXPECT_EQ(t.tree.row_status(1), GitChange::Untracked);
  // The first changed file in the map's order colours the folder.
  EXPECT_EQ(t.tree.row_status(0), GitChange::Untracked);
  EXPECT_FALSE(t.tree.row_status(3));
}

// ----------------------------------------------------------- device trees

struct DeviceTree {
  // A tree whose device side answers from a map. The queue, the answers and the log come before
  // the tree, so they outlive it. The callback holds `this`, so the object must stay where it was
  // built.
  testing::BackgroundQueue queue;
  std::map<std::string, base::Result<FolderListing>> answers;
  std::vector<std::string> asked;
  FileTree tree;
  DeviceTree()
      : tree(queue.background(), FileTreeSource{list_local_folder,
                                                [this](const std::string& device, const fs::path& f) {
                                                  // Logged as "dev:/r", so a test can check the
                                                  // device, the folder and the number of calls
                                                  // together.
                                                  asked.push_back(device + ":" + f.generic_string());
                                                  auto it = answers.find(f.generic_string());
                                                  // A folder without a prepared answer fails, so
                                                  // erasing an answer is how a test makes a folder
                                                  // unreachable.
                                                  if (it == answers.end())
                                                    return base::Result<FolderListing>(
                                                        base::Error("ls: cannot open"));
                                                  return it->second;
                                                }}) {
    answers.emplace("/r", FolderListing{{"/r/a", "a", true}, {"/r/f", "f", false}});
    answers.emplace("/r/a", FolderListing{{"/r/a/inner.txt", "inner.txt", false}});
  }
};

TEST(FileTree, DeviceRootLoadsInTheBackground) {
  DeviceTree d;
  d.tree.set_root(std::string("dev"), fs::path("/r"));
  // The status is set as soon as the root is, before any job has run.
  EXPECT_EQ(d.tree.status(), std::optional<std::string>("Loading\u2026"));
  EXPECT_TRUE(d.tree.rows().empty());
  d.queue.run_all();
  EXPECT_FALSE(d.tree.status());
  EXPECT_EQ(names(d.tree), (Names{"a/", "f"}));
  EXPECT_EQ(d.asked, (std::vector<std::string>{"dev:/r"}));
  DeviceTree failing;
  failing.tree.set_root(std::string("dev"), fs::path("/missing"));
  failing.queue.run_all();
  EXPECT_EQ(failing.tree.status(), std::optional<std::string>("ls: cannot open"));
  // A root that failed to list is not left expanded.
  EXPECT_FALSE(failing.tree.is_expanded("/missing"));
}

TEST(FileTree, StaleDeviceListingIsDropped) {
  DeviceTree d;
  d.tree.set_root(std::string("dev"), fs::path("/r"));
  // Runs the background half only and keeps the UI step, so the root can change between the two.
  auto late = d.queue.run_job();
  d.tree.set_root(std::string("dev"), fs::path("/r/a"));
  late();
  // The late step carries the listing of /r. Had it been accepted, the rows of the old root would
  // show under the new one.
  EXPECT_TRUE(d.tree.rows().empty());
  d.queue.run_all();
  EXPECT_EQ(names(d.tree), (Names{"inner.txt"}));
  // A listing after the tree is gone does nothing.
  auto tree = std::make_unique<FileTree>(d.queue.background());
  tree->set_root(std::nullopt, fs::path("/"));
  // Here too the listing is finished but not delivered; the step then runs after the tree has been
  // destroyed and must not touch it.
  auto orphan = d.queue.run_job();
  tree.reset();
  orphan();
}

TEST(FileTree, DeviceRevealPathWaitsForTheListing) {
  DeviceTree d;
  std::vector<std::size_t> scrolled;
  d.tree.scroll_to_row.connect([&](std::size_t r) { scrolled.push_back(r); });
  d.tree.set_root(std::string("dev"), fs::path("/r"));
  d.queue.run_all();
  // Queues /r/a and, since the path itself is always listed, inner.txt as well; /r is cached
  // already. The row does not exist yet, so the path is selected and left pending.
  d.tree.reveal_path("/r/a/inner.txt");
  EXPECT_TRUE(d.tree.is_selected("/r/a/inner.txt"));
  EXPECT_EQ(d.tree.pending_reveal(), std::optional<fs::path>("/r/a/inner.txt"));
  d.queue.run_all();
  EXPECT_EQ(names(d.tree), (Names{"a/", "  inner.txt", "f"}));
  // The listing of /r/a makes inner.txt row 1 and triggers the scroll. The failed listing of
  // inner.txt must not cause a second one.
  EXPECT_EQ(scrolled, (std::vector<std::size_t>{1}));
  EXPECT_FALSE(d.tree.pending_reveal());
  // The file itself failed to list and was collapsed again, quietly.
  EXPECT_FALSE(d.tree.is_expanded("/r/a/inner.txt"));
  EXPECT_FALSE(d.tree.status());
}

TEST(FileTree, DeviceRefreshKeepsFailingFolders) {
  DeviceTree d;
  d.tree.set_root(std::string("dev"), fs::path("/r"));
  d.queue.run_all();
  d.tree.activate_row(0);
  d.queue.run_all();
  // From here /r/a fails while /r answers with a new file "g". The refresh must take in the new
  // file and still show the old child of "a".
  d.answers.erase("/r/a");
  d.answers.insert_or_assign("/r", FolderListing{{"/r/a", "a", true}, {"/r/f", "f", false}, {"/r/g", "g", false}});
  d.tree.refresh();
  d.queue.run_all();
  EXPECT_EQ(names(d.tree), (Names{"a/", "  inner.txt", "f", "g"}));
}

// Where paths of a project really lead: links (absolute, relative,
// chained, dangling, looping) and ".." after a link are followed as the
// filesystem follows them, not as the path reads.
TEST(FileTreeBounds, ReallyInsideFollowsWhatTheFilesystemFollows) {
  mirvane::testing::TempDir dir;
  const fs::path project = dir.path() / "project", home = dir.path() / "home";
  touch(project / "src" / "main.cpp");
  touch(home / ".ssh" / "id_rsa");
  fs::create_symlink(home / ".ssh" / "id_rsa", project / "keylink");
  // A relative target counts from the folder of the link, so this one climbs out of the project to
  // the same file as "keylink".
  fs::create_symlink("../home/.ssh/id_rsa", project / "relative");
  // Points at another link inside the project, so looking at the first target alone would wrongly
  // call it inside.
  fs::create_symlink("keylink", project / "chained");
  fs::create_symlink(project / "src" / "main.cpp", project / "alias");
  fs::create_directory_symlink(home, project / "homelink");
  fs::create_directory_symlink(project / "src", project / "srclink");
  // The targets of this link and the next do not exist; they are judged by where they point, one
  // outside and one inside.
  fs::create_symlink(home / "not-yet", project / "dangling-out");
  fs::create_symlink(project / "src" / "not-yet", project / "dangling-in");
  fs::create_symlink("loop-b", project / "loop-a");
  fs::create_symlink("loop-a", project / "loop-b");
  // The project opened through a link of its own.
  fs::create_directory_symlink(project, dir.path() / "project-link");
  struct Case {
    fs::path path;
    bool inside;
  };
  // For "homelink/../home", reading the text alone would give project/home, which is inside. The
  // filesystem enters home first, so ".." leads to the temporary folder and the result is its
  // "home", outside the project.
  const std::vector<Case> cases = {
      {project / "src" / "main.cpp", true},
      {project / "src" / "not-yet.txt", true},
      {project, true},
      {project / "alias", true},
      {project / "srclink" / "main.cpp", true},
      {project / "dangling-in", true},
      {project / "keylink", false},
      {project / "relative", false},
      {project / "chained", false},
      {project / "homelink" / ".ssh" / "id_rsa", false},
      {project / "dangling-out", false},
      {project / "loop-a", false},
      {project / ".." / "home" / ".ssh" / "id_rsa", false},
      // ".." after a link climbs from where the link leads.
      {project / "srclink" / ".." / "src" / "main.cpp", true},
      {project / "homelink" / ".." / "project" / "src" / "main.cpp", true},
      {project / "homelink" / ".." / "home", false},
      {dir.path() / "project-link" / "src" / "main.cpp", true},
      {dir.path() / "project-link" / "keylink", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(really_inside(project, c.path), c.inside);
    // Naming the project through a link must not change an answer, because both sides are resolved
    // before they are compared.
    EXPECT_EQ(really_inside(dir.path() / "project-link", c.path), c.inside);
  }
  // These compare resolved paths with paths built from the temporary folder, so they hold as long
  // as that folder's own path contains no links.
  EXPECT_EQ(real_path(project / "keylink"), home / ".ssh" / "id_rsa");
  EXPECT_EQ(real_path(project / "dangling-out"), home / "not-yet");
  EXPECT_EQ(real_path(project / "loop-a"), std::nullopt);
}

// The tree marks this computer's links that lead out of its root, and a
// click on one selects it with the notice but opens nothing and lists
// nothing of where it leads.
TEST(FileTree, LinksLeadingOutAreMarkedAndNeverOpened) {
  LocalTree t;
  mirvane::testing::TempDir elsewhere;
  touch(elsewhere.path() / "id_rsa");
  touch(elsewhere.path() / "keys" / "a");
  // One link to a file outside, one to a folder outside and one to a file within the root, so that
  // both marked kinds and the unmarked case are covered.
  fs::create_symlink(elsewhere.path() / "id_rsa", t.root() / "keylink");
  fs::create_directory_symlink(elsewhere.path() / "keys", t.root() / "keys");
  fs::create_symlink(t.root() / "README", t.root() / "readme-link");
  std::vector<fs::path> opened;
  t.tree.open_file.connect([&](const fs::path& p) { opened.push_back(p); });
  t.tree.set_root(std::nullopt, t.root());
  t.queue.run_all();
  EXPECT_EQ(names(t.tree), (Names{"keys/", "src/", "keylink", "README", "readme-link"}));
  std::vector<bool> marked;
  for (const auto& r : t.tree.rows()) marked.push_back(r.entry.leads_outside);
  // Rows 0 and 2 lead out. "readme-link" at row 4 is a link too, but stays within the root and is
  // not marked.
  EXPECT_EQ(marked, (std::vector<bool>{true, false, true, false, false}));

  for (std::size_t row : {0u, 2u}) {
    t.tree.activate_row(row);
    // Runs whatever the click may have queued, so a listing of the outside folder would show up in
    // the row count checked below.
    t.queue.run_all();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(t.tree.is_selected(t.tree.rows()[row].entry.path));
    ASSERT_TRUE(t.tree.notice().has_value());
    EXPECT_EQ(*t.tree.notice(), t.tree.rows()[row].entry.name +
                                    " links to a place outside the project and was not opened");
  }
  EXPECT_EQ(t.tree.rows().size(), 5u);
  EXPECT_FALSE(t.tree.is_expanded(t.root() / "keys"));
  t.tree.activate_row(4);
  EXPECT_EQ(opened, (std::vector<fs::path>{t.root() / "readme-link"}));
  // Clicking another row clears the notice of the previous one.
  EXPECT_FALSE(t.tree.notice().has_value());

  // A link retargeted outside is marked at the next refresh.
  fs::remove(t.root() / "readme-link");
  // The new link has the same path and is still a file; only where it leads has changed. The
  // refresh has to notice that difference alone.
  fs::create_symlink(elsewhere.path() / "id_rsa", t.root() / "readme-link");
  t.tree.refresh();
  t.queue.run_all();
  EXPECT_TRUE(t.tree.rows()[4].entry.leads_outside);
}

}  // namespace
}  // namespace mirvane::desktop
