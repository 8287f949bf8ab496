/*
 * Drives the picker's model against a device that answers only when told to, so each test picks
 * the moment and the order of the answers. The picker's requests pile up in the device's queues; a
 * test answers one by its index and then reads the picker's state. This makes late, failed and
 * orphaned answers reproducible without threads or an event loop.
 */
#include "desktop/projects/folder_picker.h"

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

using Names = base::Result<std::vector<std::string>>;

// The device's answers held until the test gives them.
struct Device {
  std::deque<std::function<void(base::Result<std::string>)>> homes;
  // The path asked for, with its callback. Answered entries stay in place, so an index keeps
  // counting requests from the first one of the test.
  std::deque<std::pair<std::string, std::function<void(Names)>>> lists;
  // Parent and name are joined here, so tests compare one path.
  std::deque<std::pair<std::string, std::function<void(base::Status)>>> makes;
  FolderPickerOps ops() {
    FolderPickerOps o;
    // The operations capture this device, so it is declared before the picker in each test and
    // outlives it.
    o.home = [this](auto done) { homes.push_back(std::move(done)); };
    o.list = [this](std::string path, auto done) { lists.emplace_back(std::move(path), std::move(done)); };
    o.make = [this](std::string parent, std::string name, auto done) {
      makes.emplace_back(device_path_join(parent, name), std::move(done));
    };
    return o;
  }
  // Answers the request at `i`, counted from 0 in the order asked. The callback is moved out, so a
  // request is answered once.
  void list_answer(size_t i, Names n) {
    auto done = std::move(lists[i].second);
    done(std::move(n));
  }
};

TEST(FolderPicker, OpensAtHomeAndBrowses) {
  Device d;
  FolderPicker p(d.ops());
  EXPECT_EQ(p.listing(), FolderListing::Loading);
  EXPECT_FALSE(p.current());
  ASSERT_EQ(d.homes.size(), 1u);
  d.homes[0](std::string("/home"));
  EXPECT_EQ(p.current(), "/home");
  EXPECT_EQ(p.path_input(), "/home");
  // The folder is already shown, but it cannot be taken until its listing arrives.
  EXPECT_FALSE(p.can_use());
  d.list_answer(0, std::vector<std::string>{"ada", "-x"});
  EXPECT_EQ(p.listing(), FolderListing::Entries);
  EXPECT_TRUE(p.can_use());

  p.open_entry(1);
  EXPECT_EQ(p.current(), "/home/-x");
  d.list_answer(1, std::vector<std::string>{});
  EXPECT_TRUE(p.can_use());  // an empty folder can be taken
  // Going up does not wait for a listing: the one for /home is still unanswered when the next step
  // goes to the root.
  p.go_up();
  EXPECT_EQ(p.current(), "/home");
  p.go_up();
  EXPECT_EQ(p.current(), "/");
  EXPECT_FALSE(p.can_go_up());

  p.submit_path("   ");
  // A blank path asks for nothing. The four requests so far are /home, /home/-x, /home again and
  // /, so the typed path below gets index 4.
  EXPECT_EQ(d.lists.size(), 4u);
  p.submit_path("  /srv/data  ");
  EXPECT_EQ(d.lists.back().first, "/srv/data");
  d.list_answer(4, base::Error("ls: cannot access '/srv/data': No such file or directory"));
  EXPECT_EQ(p.listing(), FolderListing::Failed);
  EXPECT_FALSE(p.can_use());
  EXPECT_FALSE(p.can_make());
  // A failed listing keeps its path as the current folder, so there is still a parent to go to.
  EXPECT_TRUE(p.can_go_up());

  std::vector<std::optional<std::string>> chosen;
  p.chosen.connect([&](const std::optional<std::string>& c) { chosen.push_back(c); });
  p.use();  // disabled: nothing
  p.cancel();
  // Only the cancel is recorded, as an empty choice.
  EXPECT_EQ(chosen, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(FolderPicker, AListingForAFolderNoLongerShownIsDropped) {
  Device d;
  FolderPicker p(d.ops());
  d.homes[0](std::string("/home"));
  p.navigate("/srv");
  // The home listing comes back late: /srv is shown, so it is dropped.
  d.list_answer(0, std::vector<std::string>{"stale"});
  EXPECT_EQ(p.listing(), FolderListing::Loading);
  d.list_answer(1, std::vector<std::string>{"www"});
  EXPECT_EQ(p.entries(), std::vector<std::string>{"www"});
  // Going back to a folder listed before: only the newest listing counts.
  p.navigate("/home");
  p.navigate("/home/");
  // Index 2 is the earlier of the two requests for /home, after the opening (0) and /srv (1). Its
  // answer is dropped though the same folder is shown, and the picker goes on waiting for index 3.
  d.list_answer(2, std::vector<std::string>{"older"});
  EXPECT_EQ(p.listing(), FolderListing::Loading);
  d.list_answer(3, std::vector<std::string>{"newer"});
  EXPECT_EQ(p.entries(), std::vector<std::string>{"newer"});
}

TEST(FolderPicker, HomeFailureStillTakesATypedPath) {
  Device d;
  FolderPicker p(d.ops());
  base::Error e("the link is down");
  d.homes[0](std::move(e).context("cannot reach box"));
  EXPECT_EQ(p.listing(), FolderListing::Failed);
  EXPECT_EQ(p.failure(), "cannot reach box: the link is down");
  // Without a home there is no current folder, so nothing to go up from or to make a folder in.
  EXPECT_FALSE(p.can_go_up());
  EXPECT_FALSE(p.can_make());
  p.submit_path("/tmp");
  // The failed home asked for no listing; the typed path makes the first request.
  EXPECT_EQ(d.lists.size(), 1u);
}

TEST(FolderPicker, NewFolders) {
  Device d;
  FolderPicker p(d.ops());
  d.homes[0](std::string("/srv"));
  d.list_answer(0, std::vector<std::string>{});
  p.open_new_folder();
  EXPECT_TRUE(p.making_folder());
  // The last name shows that spaces are trimmed before the check: " .. " is refused as "..".
  for (const char* bad : {"a/b", "a\\b", ".", "..", " .. "}) {
    p.set_name_input(bad);
    // Typing has cleared the notice of the round before.
    EXPECT_FALSE(p.notice());
    p.make_folder();
    EXPECT_EQ(p.notice(), "A folder name cannot contain a slash.") << bad;
  }
  EXPECT_TRUE(d.makes.empty());
  p.set_name_input("   ");
  // A blank name is ignored without a notice and without a request.
  EXPECT_FALSE(p.notice());
  p.make_folder();
  EXPECT_TRUE(d.makes.empty());

  p.set_name_input("  -new  ");
  p.make_folder();
  ASSERT_EQ(d.makes.size(), 1u);
  // The request carries the trimmed name, while the field keeps the text as typed, which is
  // checked below.
  EXPECT_EQ(d.makes[0].first, "/srv/-new");
  // It fails: the row stays with the name and the device's words.
  d.makes[0].second(base::Error("mkdir: cannot create directory '-new': Permission denied"));
  EXPECT_EQ(p.notice(), "mkdir: cannot create directory '-new': Permission denied");
  EXPECT_TRUE(p.making_folder());
  EXPECT_EQ(p.name_input(), "  -new  ");

  // A creation outlives navigation and then lists the new folder.
  p.make_folder();
  p.navigate("/elsewhere");
  d.makes[1].second(base::ok_status());
  // Success closes the row and empties the name. The new folder is then shown under /srv, the
  // parent at the time of the request, not under /elsewhere.
  EXPECT_FALSE(p.making_folder());
  EXPECT_FALSE(p.notice());
  EXPECT_EQ(p.name_input(), "");
  EXPECT_EQ(p.current(), "/srv/-new");
}

// The device keeps the home callback after the picker's end. An accepted answer would ask for a
// listing, so an empty `lists` shows that it was dropped.
TEST(FolderPicker, AnswersAfterThePickerIsGoneAreDropped) {
  Device d;
  {
    FolderPicker p(d.ops());
  }
  d.homes[0](std::string("/home"));  // no crash, nothing listed
  EXPECT_TRUE(d.lists.empty());
}

}  // namespace
}  // namespace mirvane::desktop
