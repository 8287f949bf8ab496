/*
 * Works the real view and model together on an offscreen application, over a small folder tree in
 * memory. Input goes through the widgets, found by their object names, or straight to the picker;
 * the checks then read both the widgets and the model. The tree answers in place, so a request is
 * finished when the call returns, and what remains for the event loop is mainly the removal of
 * replaced widgets, done by settle().
 */
#include "desktop/projects/folder_picker_view.h"

#include "offscreen_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace mirvane::desktop {
namespace {

// A device whose folders are a fixed map, answering at once.
FolderPickerOps fixed_tree(std::map<std::string, std::vector<std::string>>& tree, std::vector<std::string>& made) {
  FolderPickerOps ops;
  ops.home = [](auto done) { done(std::string("/home")); };
  // Holds `tree` by reference, so a test can change the folders between listings; the map must
  // outlive the operations.
  ops.list = [&tree](std::string path, auto done) {
    auto it = tree.find(path);
    if (it == tree.end())
      done(base::Error("ls: cannot access '" + path + "': No such file or directory"));
    else
      done(it->second);
  };
  ops.make = [&tree, &made](std::string parent, std::string name, auto done) {
    made.push_back(device_path_join(parent, name));
    // The new folder is entered under its parent and also gets an empty listing of its own,
    // because the picker lists it right after making it.
    tree[parent].push_back(name);
    tree[device_path_join(parent, name)] = {};
    done(base::ok_status());
  };
  return ops;
}

// The order of the members matters. The application comes before the widgets; `tree` and `made`
// come before the picker, which keeps references to them and asks for its home while being
// constructed. The view comes last, so it is destroyed first and can still disconnect from the
// picker.
struct View {
  testing::OffscreenApp app;
  // Full paths lead to the names of the folders inside them.
  std::map<std::string, std::vector<std::string>> tree{{"/", {"home", "srv"}}, {"/home", {"-x", "ada"}}, {"/home/-x", {}}};
  std::vector<std::string> made;
  FolderPicker picker{fixed_tree(tree, made)};
  FolderPickerView view{picker, nullptr};
  View() {
    view.resize(600, 500);
    view.show();
    settle();
  }
  void settle() {
    QCoreApplication::processEvents();
    // processEvents() leaves deferred deletions alone when no event loop is running, so they are
    // sent here. Without this, replaced rows and buttons would still be found by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W = QWidget>
  W* find(const char* name) {
    return view.findChild<W*>(QString::fromUtf8(name));
  }
  // Returns void because ASSERT_NE needs it; a failed assertion leaves this helper but not the
  // calling test.
  void click(const char* name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  // Joins the list box's labels, meaning its messages; folder rows are buttons and are not
  // included.
  std::string list_text() {
    std::string out;
    for (auto* l : find("source-folder-list")->findChildren<QLabel*>()) out += l->text().toStdString();
    return out;
  }
};

TEST(FolderPickerView, BrowsesMakesAndTakesAFolder) {
  View v;
  EXPECT_EQ(v.find<QLineEdit>("source-folder-path")->text().toStdString(), "/home");
  // Rows are numbered from 0 in listing order: "-x" is 0 and "ada" is 1.
  ASSERT_NE(v.find("source-folder-1"), nullptr);
  EXPECT_TRUE(v.find<QAbstractButton>("source-folder-use")->isEnabled());

  // Rows carry the folder icon and the name alone; a long name is cut with
  // an ellipsis and shows whole as the tool tip.
  auto* ada = v.find<QAbstractButton>("source-folder-1");
  EXPECT_EQ(ada->text().toStdString(), "ada");
  EXPECT_FALSE(ada->icon().isNull());
  const std::string long_name(300, 'n');
  v.tree["/home"].push_back(long_name);
  // Navigating to the folder already shown lists it again, which brings in the name just added as
  // row 2.
  v.picker.navigate("/home");
  v.settle();
  auto* long_row = v.find<QAbstractButton>("source-folder-2");
  ASSERT_NE(long_row, nullptr);
  EXPECT_TRUE(long_row->text().endsWith(QChar(0x2026)));
  EXPECT_LT(long_row->text().size(), 300);
  EXPECT_EQ(long_row->toolTip().toStdString(), long_name);
  // Takes the long name out again, so the later steps see the original two folders.
  v.tree["/home"].pop_back();
  v.picker.navigate("/home");
  v.settle();

  v.click("source-folder-0");  // "-x"
  EXPECT_EQ(v.picker.current(), "/home/-x");
  EXPECT_EQ(v.list_text(), "No folders here");
  v.click("source-folder-up");
  v.click("source-folder-up");
  EXPECT_EQ(v.picker.current(), "/");
  EXPECT_FALSE(v.find<QAbstractButton>("source-folder-up")->isEnabled());

  auto* path = v.find<QLineEdit>("source-folder-path");
  path->clear();
  QTest::keyClicks(path, "  /nowhere ");
  QTest::keyClick(path, Qt::Key_Return);
  v.settle();
  // The message quotes the path without the typed spaces, so it was trimmed before the request.
  EXPECT_EQ(v.list_text(), "ls: cannot access '/nowhere': No such file or directory");
  EXPECT_FALSE(v.find<QAbstractButton>("source-folder-use")->isEnabled());
  EXPECT_FALSE(v.find<QAbstractButton>("source-folder-new")->isEnabled());

  v.picker.navigate("/home");
  v.settle();
  v.click("source-folder-new");
  auto* name = v.find<QLineEdit>("source-folder-name");
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, "a/b");
  QTest::keyClick(name, Qt::Key_Return);
  v.settle();
  ASSERT_NE(v.find<QLabel>("source-folder-notice"), nullptr);
  EXPECT_EQ(v.find<QLabel>("source-folder-notice")->text().toStdString(), "A folder name cannot contain a slash.");
  // The slash was refused by the picker itself; the device got no request.
  EXPECT_TRUE(v.made.empty());
  // Showing the notice rebuilt the footer and settle() deleted the old field, so the earlier
  // pointer must not be used.
  name = v.find<QLineEdit>("source-folder-name");
  // The refused "a/b" is still in the field; selecting it makes the typing replace it.
  name->selectAll();
  QTest::keyClicks(name, "new");
  v.settle();
  EXPECT_EQ(v.find<QLabel>("source-folder-notice"), nullptr);
  v.click("source-folder-make");
  EXPECT_EQ(v.made, std::vector<std::string>{"/home/new"});
  // After the creation the picker moves into the new folder and closes the name field.
  EXPECT_EQ(v.picker.current(), "/home/new");
  EXPECT_EQ(v.find("source-folder-name"), nullptr);

  // "New folder" opened again over a kept name: the field has the focus.
  v.click("source-folder-new");
  QTest::keyClicks(v.find<QLineEdit>("source-folder-name"), "draft");
  v.click("source-folder-make-cancel");
  v.settle();
  // Puts the focus elsewhere first, so that the check below proves that reopening moved it.
  v.find<QLineEdit>("source-folder-path")->setFocus();
  v.click("source-folder-new");
  v.settle();
  name = v.find<QLineEdit>("source-folder-name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "draft");
  EXPECT_EQ(QApplication::focusWidget(), name);
  v.click("source-folder-make-cancel");

  std::vector<std::optional<std::string>> chosen;
  v.picker.chosen.connect([&](const std::optional<std::string>& c) { chosen.push_back(c); });
  v.click("source-folder-use");
  v.click("source-folder-cancel");
  // The picker does not close itself, so Cancel after Use still gives a second, empty choice.
  EXPECT_EQ(chosen, (std::vector<std::optional<std::string>>{std::string("/home/new"), std::nullopt}));
}

}  // namespace
}  // namespace mirvane::desktop
