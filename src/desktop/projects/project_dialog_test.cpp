/*
 * Drives the dialog's form without its widgets, through its public methods, and checks the events
 * and state that come out. Recorded collects the events of one dialog. Image conversion runs
 * either inline with real files, so results are there at once, or through a converter that holds
 * its callbacks until the test answers them, which makes the busy state and late answers
 * observable.
 */
#include "desktop/projects/project_dialog.h"

#include "base/base64.h"
#include "core/model/i18n/i18n.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using Kind = ProjectDialogEvent::Kind;

// The converter on this thread, answered at once.
ImageConverter inline_converter() {
  // Both the runner and the post call their function straight away, so image_chosen returns with
  // the result already applied.
  return project_image_converter([](std::function<void()> job) { job(); }, [](std::function<void()> f) { f(); });
}

struct Recorded {
  explicit Recorded(ProjectDialog& d) {
    // The handler captures `this` and is not disconnected, so a recorder must stay in place and
    // outlive the last event its dialog sends.
    d.events.connect([this](const ProjectDialogEvent& e) { events.push_back(e); });
  }
  std::vector<ProjectDialogEvent> events;
};

TEST(ProjectDialog, CreateModeNeedsAFolderAndNamesTheProjectAfterIt) {
  ProjectDialog d(std::nullopt, std::nullopt, {});
  Recorded rec(d);
  EXPECT_FALSE(d.editing());
  EXPECT_FALSE(d.can_submit());
  d.submit();
  EXPECT_TRUE(rec.events.empty());
  // With no folder chosen there is no name to announce, so the hint is absent although the name is
  // empty.
  EXPECT_EQ(d.naming_hint(), std::nullopt);

  d.folder_chosen(fs::path("/work/src"));
  EXPECT_EQ(d.naming_hint(), "It is called \u201csrc\u201d, as its folder, unless you name it.");
  ASSERT_TRUE(d.can_submit());
  d.submit();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].kind, Kind::Create);
  EXPECT_EQ(rec.events[0].name, "src");
  EXPECT_EQ(rec.events[0].folder, fs::path("/work/src"));
  EXPECT_EQ(rec.events[0].device, std::nullopt);

  // A cancelled chooser keeps the folder; a typed name wins, trimmed; the
  // hint goes once a name is typed.
  d.folder_chosen(std::nullopt);
  EXPECT_EQ(d.chosen_folder(), fs::path("/work/src"));
  // The leading U+3000 is an ideographic space, so this passes only if trimming knows Unicode
  // spaces as well as ASCII ones.
  d.set_name_input("\u3000 My app \t");
  EXPECT_EQ(d.naming_hint(), std::nullopt);
  d.submit();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[1].name, "My app");
  d.clear_folder();
  EXPECT_FALSE(d.can_submit());

  ProjectDialog remote(std::string("ssh:b"), std::nullopt, {});
  Recorded on_b(remote);
  remote.folder_chosen(fs::path("/home/b/-x"));
  // Spaces alone count as no name, so the folder's name is used; its leading dash must survive.
  remote.set_name_input("   ");
  remote.submit();
  ASSERT_EQ(on_b.events.size(), 1u);
  EXPECT_EQ(on_b.events[0].name, "-x");
  EXPECT_EQ(on_b.events[0].device, std::optional<std::string>("ssh:b"));
}

TEST(ProjectDialog, EditModeSavesTheIconAndANameThatIsNotBlank) {
  core::ProjectIcon star{core::ProjectIcon::Kind::Emoji, "\u2b50"};
  ProjectDialog d(std::nullopt, ExistingProject("/work/app", "App", star), {});
  Recorded rec(d);
  ASSERT_TRUE(d.editing());
  EXPECT_EQ(d.name_input(), "App");
  // The folder cannot change and no naming hint shows.
  d.folder_chosen(fs::path("/elsewhere"));
  EXPECT_EQ(d.chosen_folder(), std::nullopt);
  // Blanking the name in edit mode does not fall back to the folder for saving, only for the
  // preview below.
  d.set_name_input("  ");
  EXPECT_EQ(d.naming_hint(), std::nullopt);
  EXPECT_FALSE(d.can_submit());
  d.submit();
  EXPECT_TRUE(rec.events.empty());
  // The lower-case "app" comes from the folder /work/app, not from the project's former name
  // "App".
  EXPECT_EQ(d.preview_name(), "app");

  // The wrench keeps its variation selector.
  ASSERT_TRUE(set_dialog_emoji(std::weak_ptr<ProjectDialog>(), "x").error().full() == "entity released");
  d.set_emoji("\U0001F6E0\uFE0F");
  d.set_name_input(" Tools ");
  d.submit();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].kind, Kind::Save);
  EXPECT_EQ(rec.events[0].name, "Tools");
  EXPECT_EQ(rec.events[0].folder, fs::path("/work/app"));
  ASSERT_TRUE(rec.events[0].icon);
  // The first four bytes are U+1F6E0 in UTF-8 and the last three are U+FE0F, so neither code point
  // may be dropped on the way.
  EXPECT_EQ(rec.events[0].icon->value, "\xF0\x9F\x9B\xA0\xEF\xB8\x8F");

  d.reset_icon();
  d.submit();
  ASSERT_EQ(rec.events.size(), 2u);
  // An event without an icon is how Save asks for the icon's removal.
  EXPECT_EQ(rec.events[1].icon, std::nullopt);
  d.cancel();
  EXPECT_EQ(rec.events.back().kind, Kind::Cancel);
}

// Encodes a plain picture in memory, so the tests need no image files of their own.
std::string png_of(int w, int h) {
  QImage img(w, h, QImage::Format_RGBA8888);
  img.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, "PNG"));
  return bytes.toStdString();
}

TEST(ProjectDialog, PickedImagesWithinTheLimitsBecomeTheIconElseTheHintShows) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  auto put = [&](const std::string& name, std::string bytes, size_t size) {
    // Pads with zero bytes up to `size` but never cuts: a size of 0 writes the bytes as they are.
    // The zeros follow the PNG data, so the file grows while the picture stays the same.
    bytes.resize(std::max(size, bytes.size()), '\0');
    std::ofstream(dir.path() / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return dir.path() / name;
  };
  const std::string png = png_of(144, 72);
  struct Case {
    std::string name;
    size_t size;
    bool accepted;
  };
  // 4194304 is 4 * 1024 * 1024, so the limit itself is accepted and one byte more is refused. The
  // .gif and the extensionless file hold valid PNG bytes and are still refused, so the extension
  // counts, in either case of letters. "broken.png" has the right name but no image in it.
  const Case cases[] = {
      {"exact.PNG", 4194304, true},   {"over.png", 4194305, false}, {"anim.gif", 0, false},
      {"noextension", 0, false},      {"broken.png", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::ProjectIcon star{core::ProjectIcon::Kind::Emoji, "\u2b50"};
    ProjectDialog d(std::nullopt, ExistingProject("/work/app", "App", star), inline_converter());
    const fs::path file = c.name == "broken.png" ? put(c.name, "not an image", 0) : put(c.name, png, c.size);
    ASSERT_TRUE(d.begin_image());
    EXPECT_TRUE(d.busy());
    EXPECT_FALSE(d.can_submit());
    d.image_chosen(file);
    EXPECT_FALSE(d.busy());
    EXPECT_EQ(d.image_failed(), !c.accepted);
    ASSERT_TRUE(d.icon());
    if (!c.accepted) {
      // A refused file leaves the earlier icon in place.
      EXPECT_EQ(*d.icon(), star);
      continue;
    }
    ASSERT_EQ(d.icon()->kind, core::ProjectIcon::Kind::Png);
    auto bytes = base::base64_decode(d.icon()->value);
    ASSERT_TRUE(bytes);
    QImage img;
    ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size())));
    // The 144 by 72 source is halved: its longer side comes down to 72 and the 2:1 ratio is kept.
    EXPECT_EQ(img.size(), QSize(72, 36));
  }
}

TEST(ProjectDialog, WhileAnImageConvertsNothingElseChangesAndAGoneDialogDropsTheResult) {
  std::vector<std::function<void(std::optional<core::ProjectIcon>)>> pending;
  // Keeps the callback instead of answering, so the dialog stays busy until the test calls it.
  ImageConverter held = [&](fs::path, std::function<void(std::optional<core::ProjectIcon>)> done) {
    pending.push_back(std::move(done));
  };
  auto d = std::make_unique<ProjectDialog>(std::nullopt, ExistingProject("/a", "A", std::nullopt), held);
  Recorded rec(*d);
  // Sets a known icon before the form is busy; the check further down shows that the ignored calls
  // left it alone.
  d->set_emoji("x");
  d->begin_image();
  // A failed image shows the hint; an emoji clears it.
  d->image_chosen(fs::path("/a/icon.png"));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(d->busy());
  // A second pick cannot start while the first is unanswered.
  EXPECT_FALSE(d->begin_image());
  d->set_emoji("\U0001F4A1");
  d->reset_icon();
  d->submit();
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(d->icon()->value, "x");
  pending[0](std::nullopt);
  EXPECT_TRUE(d->image_failed());
  EXPECT_FALSE(d->busy());
  d->set_emoji("\U0001F4A1");
  EXPECT_FALSE(d->image_failed());

  // A cancelled chooser ends the busy state without a hint.
  d->begin_image();
  // No file reaches the converter here, so `pending` does not grow.
  d->image_chosen(std::nullopt);
  EXPECT_FALSE(d->busy());
  EXPECT_FALSE(d->image_failed());
  EXPECT_EQ(d->icon()->value, "\U0001F4A1");

  d->begin_image();
  d->image_chosen(fs::path("/a/late.png"));
  d.reset();
  // The second held callback answers after the dialog is destroyed. It must return without
  // touching the dialog; there is no state left to compare, so the test passes by getting through
  // this call.
  pending.back()(core::ProjectIcon{core::ProjectIcon::Kind::Png, "AAAA"});
}

}  // namespace
}  // namespace mirvane::desktop
