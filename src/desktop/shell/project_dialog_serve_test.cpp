// The project dialog on real services: a project made in a folder of this
// computer, then edited (name and image icon), read back from the service
// by `mirvane workspaces --json`; with a second `mirvane serve` linked as
// the SSH server "b", a project made in b's folders through the folder
// picker (b's own listing, asked of b's service through the first) lands in
// b's copy of the workspace.
#include "base/codec/codec.h"
#include "core/model/threads/labels.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// The record `mirvane workspaces --json` lists under `id` on the service of
// `env`; null when it is not listed.
codec::Value listed_workspace(const testing::ChildEnv& env, const std::string& id) {
  testing::ChildRun run = testing::run_mirvane({"workspaces", "--json"}, env);
  auto list = codec::parse(run.out);
  // A run that fails or prints something else gives the same null as an unlisted id, so a polling
  // caller simply tries again.
  if (run.code != 0 || !list.ok() || !list->is_array()) return codec::Value();
  for (const auto& ws : list->as_array())
    if (const codec::Value* v = ws.find("id"); v && v->is_string() && v->as_string() == id) return ws;
  return codec::Value();
}

// The member's text, or empty.
std::string text_at(const codec::Value& v, std::string_view a, std::string_view b = {}) {
  // `a` names a member of the record, and a non-empty `b` goes one level deeper: "project_names"
  // with a folder's path gives that folder's name.
  const codec::Value* m = v.is_object() ? v.find(a) : nullptr;
  if (m && !b.empty()) m = m->is_object() ? m->find(b) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

// Turns a record into JSON for the failure messages; a value that cannot be written gives an empty
// string.
std::string shown(const codec::Value& v) {
  auto json = codec::to_json(v);
  return json.ok() ? *json : std::string();
}

// Compares whole path strings, so the folder must be spelled just as the service stores it.
bool lists_project(const codec::Value& ws, const fs::path& folder) {
  const codec::Value* projects = ws.is_object() ? ws.find("projects") : nullptr;
  if (!projects || !projects->is_array()) return false;
  for (const auto& p : projects->as_array())
    if (p.is_string() && p.as_string() == folder.string()) return true;
  return false;
}

// Drives the project dialog by object names. The dialog is looked up again at each call, because
// it goes away on submit and the test opens several in turn; with none open, find() gives null.
struct DialogDriver {
  Workspace* workspace;
  QWidget* modal() { return workspace->project_dialog(); }
  template <class W = QWidget>
  W* find(const char* name) {
    return modal() ? modal()->findChild<W*>(QString::fromUtf8(name)) : nullptr;
  }
  bool click(const char* name) {
    auto* b = find<QAbstractButton>(name);
    // Qt ignores click() on a disabled button, so reporting false here keeps a step that did
    // nothing from passing as done.
    if (!b || !b->isEnabled()) return false;
    b->click();
    return true;
  }
  // Types the path into the open system chooser and takes it.
  bool answer_chooser(const char* name, const fs::path& path) {
    auto* chooser = find<QFileDialog>(name);
    // "fileNameEdit" is the name field inside Qt's own file dialog widget; a native chooser has no
    // such child.
    auto* typed = chooser ? chooser->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!typed) return false;
    typed->setText(QString::fromStdString(path.string()));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs and takes the typed path.
    static_cast<QDialog*>(chooser)->accept();
    return true;
  }
  void type_name(const QString& name) {
    auto* input = find<QLineEdit>("project-name");
    // ASSERT needs a function returning void and leaves just this helper: the test records the
    // failure and goes on.
    ASSERT_NE(input, nullptr);
    input->setText(name);
  }
};

TEST(ProjectDialogOnAService, MakesAndEditsAProjectOfThisComputerAndOneInAnotherDevicesFolder) {
  testing::TempHome home_b;
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  // Made after b's home so that the process's home is a's, which is the service the desktop
  // attaches to.
  testing::TempHome home_a;
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(attached_to(a));
  const auto env_a = testing::child_env(home_a);
  const auto env_b = testing::child_env(home_b);
  testing::TempDir work;
  const fs::path site = work.path() / "site";
  fs::create_directories(site);
  QImage logo(200, 100, QImage::Format_RGBA8888);
  logo.fill(Qt::darkCyan);

  ServeApp app;
  // The upper-case extension makes the image chooser step cover a file not spelled ".png".
  ASSERT_TRUE(logo.save(QString::fromStdString((work.path() / "Logo.PNG").string()), "PNG"));
  ServeDesktop d;
  d.shown_window(QSize(1200, 800));
  Workspace* workspace = d.window()->workspace();
  DialogDriver dialog{workspace};
  // The id is dereferenced on the next line, so the panel must have a workspace first.
  ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
  const std::string local = *d.panel().active_workspace();

  // A new project in a folder of this computer, named in the dialog.
  d.panel().open_project_dialog(std::nullopt);
  ASSERT_NE(dialog.modal(), nullptr);
  EXPECT_EQ(dialog.modal()->windowTitle().toStdString(), "Create project");
  ASSERT_TRUE(dialog.click("project-folder-add"));
  ASSERT_TRUE(testing::ui_eventually([&] { return dialog.find<QFileDialog>("project-folder-chooser") != nullptr; }));
  ASSERT_TRUE(dialog.answer_chooser("project-folder-chooser", site));
  // The spaces around the name are part of the check: the service must end up with "Web site".
  dialog.type_name("  Web site ");
  ASSERT_TRUE(dialog.click("project-dialog-submit"));
  EXPECT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() == nullptr; }));
  EXPECT_EQ(d.panel().folder(), site);
  codec::Value stored;
  // The dialog closes without proving that the service has the project, so the service's own
  // listing is polled.
  ASSERT_TRUE(testing::ui_eventually(
      [&] {
        stored = listed_workspace(env_a, local);
        return lists_project(stored, site);
      },
      std::chrono::seconds(60)))
      << shown(stored);
  EXPECT_EQ(text_at(stored, "project_names", site.string()), "Web site");

  // Edited: another name and an image icon.
  d.panel().open_project_dialog(site);
  ASSERT_NE(dialog.modal(), nullptr);
  EXPECT_EQ(dialog.modal()->windowTitle().toStdString(), "Edit project");
  EXPECT_EQ(dialog.find<QLineEdit>("project-name")->text().toStdString(), "Web site");
  ASSERT_TRUE(dialog.click("project-image"));
  ASSERT_TRUE(testing::ui_eventually([&] { return dialog.find<QFileDialog>("project-image-chooser") != nullptr; }));
  ASSERT_TRUE(dialog.answer_chooser("project-image-chooser", work.path() / "Logo.PNG"));
  // Saved once the image is converted.
  ASSERT_TRUE(testing::ui_eventually([&] {
    auto* submit = dialog.find<QAbstractButton>("project-dialog-submit");
    return submit && submit->isEnabled();
  }));
  dialog.type_name("Site");
  ASSERT_TRUE(dialog.click("project-dialog-submit"));
  // Name and icon are waited for together, so a listing that has just one of them does not end the
  // wait.
  ASSERT_TRUE(testing::ui_eventually(
      [&] {
        stored = listed_workspace(env_a, local);
        const codec::Value* icons = stored.is_object() ? stored.find("project_icons") : nullptr;
        return text_at(stored, "project_names", site.string()) == "Site" && icons && icons->find(site.string());
      },
      std::chrono::seconds(60)))
      << shown(stored);
  // The wait above has proved that both lookups find something, so the chain meets no null.
  const codec::Value* icon = stored.find("project_icons")->find(site.string());
  ASSERT_TRUE(icon && icon->is_object() && icon->find("Png"));
  QImage read;
  {
    const std::string b64 = icon->find("Png")->as_string();
    ASSERT_TRUE(read.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(b64)), "PNG"));
  }
  // The 200 by 100 logo is scaled to 72 wide, and 100 * 72 / 200 = 36 keeps its proportions.
  EXPECT_EQ(read.size(), QSize(72, 36));

  // The Projects header's filter narrows the sidebar to the project; its
  // display mode is a preference.
  d.panel().set_sidebar_tab(SidebarSection::Projects);
  EXPECT_TRUE(testing::ui_eventually([&] { return core::project_display_name(site) == "Site"; }))
      << core::project_display_name(site);
  QToolButton* filter = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    filter = d.window()->findChild<QToolButton*>("project-filter-button");
    return filter && filter->isVisible();
  }));
  EXPECT_FALSE(filter->isChecked());
  // The popover is made by the button's first click.
  EXPECT_EQ(workspace->project_filter(), nullptr);
  EXPECT_EQ(d.window()->findChild<QWidget*>("project-filter-popover"), nullptr);
  filter->click();
  QWidget* popover = workspace->project_filter();
  ASSERT_NE(popover, nullptr);
  ASSERT_TRUE(testing::ui_eventually([&] { return popover->isVisible(); }));
  auto* row = popover->findChild<QAbstractButton*>("project-filter:0");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text().toStdString(), "Site");
  row->click();
  EXPECT_FALSE(popover->isVisible());
  EXPECT_EQ(d.panel().sidebar_list().picked_project, site);
  EXPECT_TRUE(testing::ui_eventually([&] { return filter->isChecked(); }));
  filter->click();
  // The pointer from the first opening is used again: the second click has to show the same
  // popover, not a new one.
  ASSERT_TRUE(testing::ui_eventually([&] { return popover->isVisible(); }));
  QAbstractButton* flat = nullptr;
  // Several children may carry this name, so explicitly hidden ones are passed over.
  for (auto* b : popover->findChildren<QAbstractButton*>("project-layout:1"))
    if (!b->isHidden()) flat = b;
  ASSERT_NE(flat, nullptr);
  flat->click();
  EXPECT_FALSE(popover->isVisible());
  EXPECT_TRUE(d.mirror->state.store.prefs.flat_project_threads);

  // A workspace of b: its new project's folder is picked among b's folders
  // and the workspace goes to b.
  ASSERT_TRUE(testing::poll_until([] {
    // The call goes to b by way of a, so its first success shows that the link is up, which the
    // folder picker and the save below depend on.
    return core::device_rpc_call(std::string("ssh:b"), "workspaces.list", codec::Value::object(), std::nullopt).ok();
  })) << a.err();
  const fs::path on_b = home_b.root() / "tree";
  // The leading dash makes a name that a command could take for an option, so listing and picking
  // it checks that it is handled as a plain folder. It is expected as the first row, ahead of
  // "alpha".
  fs::create_directories(on_b / "-x");
  fs::create_directories(on_b / "alpha");
  auto saved = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{"wb":{"id":"wb","title":"On b",)"
                                R"("device":"ssh:b","device_name":"b"}},"threads":{},"new_threads":[]}})")
                 .value());
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  // The save went straight to the service, so the desktop must receive the new workspace before it
  // can switch to it.
  ASSERT_TRUE(testing::ui_eventually([&] {
    for (const auto& ws : d.mirror->state.store.workspaces)
      if (ws.id == "wb") return true;
    return false;
  }));
  d.panel().switch_workspace("wb");
  ASSERT_EQ(d.panel().active_device(), std::optional<std::string>("ssh:b"));
  d.panel().open_project_dialog(std::nullopt);
  ASSERT_TRUE(dialog.click("project-folder-add"));
  // The system chooser browses this computer's files, so a workspace on b must open the picker
  // layer in its place.
  EXPECT_EQ(dialog.find<QFileDialog>("project-folder-chooser"), nullptr);
  QWidget* layer = dialog.find("source-folder-modal");
  ASSERT_NE(layer, nullptr);
  auto* path = layer->findChild<QLineEdit*>("source-folder-path");
  // Waits for the picker to put its starting path in the field, so that this cannot land on top of
  // the path typed next.
  ASSERT_TRUE(testing::ui_eventually([&] { return !path->text().isEmpty(); }, std::chrono::seconds(60)));
  path->setText(QString::fromStdString(on_b.string()));
  QTest::keyClick(path, Qt::Key_Return);
  QAbstractButton* first = nullptr;
  ASSERT_TRUE(testing::ui_eventually(
      [&] {
        // Cleared on each try, since rows may be replaced as listings arrive and an earlier
        // pointer could be stale.
        first = nullptr;
        for (auto* row : layer->findChildren<QAbstractButton*>("source-folder-0"))
          if (!row->isHidden() && row->text() == "-x") first = row;
        return first != nullptr;
      },
      std::chrono::seconds(60)));
  first->click();
  QAbstractButton* use = nullptr;
  // Once "-x" is listed, the footer's current button takes it.
  ASSERT_TRUE(testing::ui_eventually(
      [&] {
        use = nullptr;
        // Until the field reads "-x", an enabled button could still belong to "tree" and would
        // take the parent folder.
        if (path->text().toStdString() != (on_b / "-x").string()) return false;
        for (auto* b : layer->findChildren<QAbstractButton*>("source-folder-use"))
          if (!b->isHidden() && b->isEnabled()) use = b;
        return use != nullptr;
      },
      std::chrono::seconds(60)));
  use->click();
  // The picker sits inside the project dialog and has to be gone before the dialog is submitted.
  ASSERT_TRUE(testing::ui_eventually([&] { return dialog.find("source-folder-modal") == nullptr; }));
  ASSERT_TRUE(dialog.click("project-dialog-submit"));
  EXPECT_TRUE(testing::ui_eventually([&] { return workspace->project_dialog() == nullptr; }));
  codec::Value there;
  EXPECT_TRUE(testing::ui_eventually(
      [&] {
        // Read with b's environment, so the answer comes from b's service and shows that the
        // project got there, not just into a's copy.
        there = listed_workspace(env_b, "wb");
        return lists_project(there, on_b / "-x");
      },
      std::chrono::seconds(90)))
      << shown(there) << b.err();
  // Making the project on b must leave this notice hidden.
  EXPECT_EQ(workspace->findChild<QWidget*>("workspace-push-notice")->isVisible(), false);
}

}  // namespace
}  // namespace mirvane::desktop
