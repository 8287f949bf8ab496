// The file preview on a real X display: each kind shows its content or the
// message in its place, the Preview/Source toggle and the actions menu
// answer real clicks, another device's file reads through its calls, and
// drawings and pages read no other file.
#include "desktop/surfaces/web/preview_surface.h"

#include "base/base64.h"
#include "base/codec/value.h"
#include "desktop/surfaces/views/qt_background.h"
#include "desktop/surfaces/web/image_canvas.h"
#include "desktop/surfaces/web/svg_images.h"
#include "desktop/theme/theme_build.h"
#include "desktop/webview/web_view_testing.h"
#include "loopback_http.h"
#include "shots.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolButton>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {
namespace {

std::string image_bytes(const char* format, QColor colour) {
  QImage image(64, 40, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&out, format)) << format;
  return bytes.toStdString();
}

// A 1x1 GIF (Qt reads GIF but cannot write it).
const std::string kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                       "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                       43);

std::string pdf_bytes(int pages) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
      if (i > 0) writer.newPage();
      p.setFont(QFont("Sans", 28));
      p.drawText(QRect(0, 0, writer.width(), writer.height() / 3), Qt::AlignCenter,
                 QString("Quarterly report, page %1").arg(i + 1));
      p.fillRect(QRect(writer.width() / 6, writer.height() / 2, writer.width() * 2 / 3, writer.height() / 6),
                 QColor(45, 164, 78));
    }
  }
  return bytes.toStdString();
}

class PreviewSurfaceTest : public WebViewFixture {
 protected:
  void drop_views() override { surface_.reset(); }

  PreviewDeps deps() {
    PreviewDeps d;
    d.background = qt_surface_background();
    d.device_calls = calls_;
    d.reveal = [this](const fs::path& p) { revealed_.push_back(p); };
    d.open_default = [this](const fs::path& p) { opened_.push_back(p); };
    d.open_in_browser = [this](const fs::path& p) { opened_.push_back(p); };
    d.save_path = [this](const std::string& name) -> std::optional<fs::path> { return dir_.path() / ("saved-" + name); };
    d.cache_dir = dir_.path() / "cache";
    fs::create_directories(d.cache_dir);
    d.project = project_;
    return d;
  }

  // A preview of `path` shown in the window, its first read done.
  PreviewSurface& open(const fs::path& path, std::optional<std::string> device = std::nullopt) {
    theme_ = build_theme("system", false, Typography{});
    surface_.reset();
    surface_ = std::make_unique<PreviewSurface>(
        device, path, [this](const SurfaceRequest& r) { requests_.push_back(r); }, deps(), kit_, theme_);
    QWidget* w = surface_->widget();
    w->setParent(window_.get());
    w->resize(window_->size());
    w->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !surface_->loading(); }, 60000));
    return *surface_;
  }

  QWidget* shown() const { return surface_->widget()->findChild<QStackedWidget*>("preview-body")->currentWidget(); }
  template <class W>
  W* child(const char* name) const {
    return surface_->widget()->findChild<W*>(name);
  }

  // Clicks "preview-more" and returns the menu that opened.
  QMenu* open_menu() {
    auto* more = child<QToolButton>("preview-more");
    EXPECT_NE(more, nullptr);
    QTest::mouseClick(more, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return surface_->menu() && surface_->menu()->isVisible(); }, 60000));
    return surface_->menu();
  }
  std::vector<std::string> menu_items(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
    return out;
  }
  // Chooses the item with a click where it is drawn.
  void choose(QMenu* menu, const char* label) {
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
      if (a->objectName() == label) chosen = a;
    ASSERT_NE(chosen, nullptr) << label;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return surface_->menu() == nullptr; }, 60000));
  }

  KitContext kit_;
  BuiltTheme theme_;
  DeviceFileCalls calls_;
  std::optional<fs::path> project_;
  std::unique_ptr<PreviewSurface> surface_;
  std::vector<SurfaceRequest> requests_;
  std::vector<fs::path> revealed_, opened_;
};

TEST_F(PreviewSurfaceTest, EachKindShowsItsContentOrWhyNot) {
  fs::create_directories(dir_.path() / "folder.txt");
  struct Case {
    std::string name;
    std::string bytes;
    bool write = true;
    std::string message;  // empty: the content shows
    std::string widget;
  };
  const std::vector<Case> cases = {
      {"notes.txt", "one\ntwo\n", true, "", "preview-text"},
      {"data.csv", "a,b\n1,2\n", true, "", "preview-text"},
      {"empty.md", "", true, "File is empty", ""},
      {"archive.zip", "PK\x03\x04", true, "Binary file preview is not supported", ""},
      {"nul.txt", std::string("ab\0cd", 5), true, "Binary file preview is not supported", ""},
      {"missing.txt", "", false, "Could not read file\nNo such file or directory", ""},
      {"folder.txt", "", false, "Not a file", ""},
      {"photo.png", image_bytes("PNG", Qt::red), true, "", "preview-image"},
      {"photo.jpeg", image_bytes("JPEG", Qt::blue), true, "", "preview-image"},
      {"photo.webp", image_bytes("WEBP", Qt::green), true, "", "preview-image"},
      {"tiny.gif", kGif, true, "", "preview-image"},
      {"broken.png", "not a picture", true, "Could not read file", ""},
      {"report.pdf", pdf_bytes(2), true, "", "preview-pdf"},
      {"broken.pdf", "%PDF-1.4 nothing", true, "Could not read file", ""},
      {"readme.md", "# Title\n\nSome *text*.", true, "", "preview-markdown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = c.write ? write(c.name, c.bytes) : dir_.path() / c.name;
    PreviewSurface& s = open(p);
    if (!c.message.empty()) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return s.message() == c.message; }, 60000)) << s.message().value_or("-");
      continue;
    }
    EXPECT_EQ(s.message(), std::nullopt);
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->objectName().toStdString(), c.widget);
  }
  // What the views hold.
  open(write("notes.txt", "one\ntwo\n"));
  EXPECT_EQ(child<QPlainTextEdit>("preview-text")->toPlainText(), "one\ntwo\n");
  open(write("photo.webp", image_bytes("WEBP", Qt::green)));
  EXPECT_EQ(child<ImageCanvas>("preview-image")->picture_size(), QSize(64, 40));
  open(write("report.pdf", pdf_bytes(2)));
  auto* pdf = child<QPdfView>("preview-pdf");
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(pdf->document()->pageCount(), 2);
  EXPECT_EQ(pdf->pageMode(), QPdfView::PageMode::MultiPage);
  EXPECT_EQ(pdf->zoomMode(), QPdfView::ZoomMode::FitToWidth);
  window_->resize(620, 720);
  surface_->widget()->resize(window_->size());
  testing::save_shot(surface_->widget(), "preview-pdf");
  open(write("photo.png", image_bytes("PNG", QColor(45, 164, 78))));
  const QImage drawn = surface_->widget()->grab().toImage();
  const QPoint middle = child<ImageCanvas>("preview-image")->mapTo(surface_->widget(),
                                                                   child<ImageCanvas>("preview-image")->rect().center());
  EXPECT_EQ(drawn.pixelColor(middle), QColor(45, 164, 78));
  testing::save_shot(surface_->widget(), "preview-image");
}

TEST_F(PreviewSurfaceTest, MarkdownTogglesBetweenRenderedAndSource) {
  const std::string md = "# Release notes\n\n- **Faster** start\n- A new [guide](docs/guide.md)\n\n"
                         "| Step | Done |\n|---|---|\n| Build | yes |\n";
  PreviewSurface& s = open(write("notes.md", md));
  auto* to_preview = child<QToolButton>("preview-mode-preview");
  auto* to_source = child<QToolButton>("preview-mode-source");
  ASSERT_NE(to_preview, nullptr);
  ASSERT_NE(to_source, nullptr);
  EXPECT_TRUE(to_preview->isVisible());
  EXPECT_EQ(to_preview->toolTip(), "Preview");
  EXPECT_EQ(to_source->toolTip(), "Source");
  auto* rendered = child<QTextBrowser>("preview-markdown");
  ASSERT_EQ(shown(), rendered);
  EXPECT_TRUE(to_preview->isChecked());
  const QString plain = rendered->toPlainText();
  EXPECT_TRUE(plain.startsWith("Release notes")) << plain.toStdString();
  EXPECT_FALSE(plain.contains("**"));
  EXPECT_FALSE(plain.contains('#'));

  QTest::mouseClick(to_source, Qt::LeftButton);
  EXPECT_TRUE(s.source_shown());
  EXPECT_EQ(shown(), child<QPlainTextEdit>("preview-text"));
  EXPECT_EQ(child<QPlainTextEdit>("preview-text")->toPlainText().toStdString(), md);
  EXPECT_TRUE(to_source->isChecked());
  EXPECT_FALSE(to_preview->isChecked());
  QTest::mouseClick(to_preview, Qt::LeftButton);
  EXPECT_FALSE(s.source_shown());
  EXPECT_EQ(shown(), rendered);
  window_->resize(620, 480);
  surface_->widget()->resize(window_->size());
  testing::save_shot(surface_->widget(), "preview-markdown");

  // Text and pictures have one view only.
  open(write("plain.txt", "x"));
  EXPECT_FALSE(child<QToolButton>("preview-mode-source")->isVisible());
}

TEST_F(PreviewSurfaceTest, TheActionsMenuRunsEachItem) {
  const fs::path md = write("plan.md", "# Plan\n");
  open(md);
  QMenu* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_items(menu), (std::vector<std::string>{"Copy Content", "Copy Path", "Download File", "-",
                                                        "Reveal in File Manager", "Open in Editor",
                                                        "Open with Default App", "-", "Reload"}));
  choose(menu, "Copy Path");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), md.string());
  choose(open_menu(), "Copy Content");
  EXPECT_EQ(QApplication::clipboard()->text(), "# Plan\n");
  choose(open_menu(), "Reveal in File Manager");
  EXPECT_EQ(revealed_, std::vector<fs::path>{md});
  choose(open_menu(), "Open with Default App");
  EXPECT_EQ(opened_, std::vector<fs::path>{md});
  choose(open_menu(), "Open in Editor");
  ASSERT_EQ(requests_.size(), 1u);
  const auto* editor = std::get_if<OpenInEditorRequest>(&requests_[0]);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->path, md);
  EXPECT_FALSE(editor->device);
  choose(open_menu(), "Download File");
  const fs::path saved = dir_.path() / "saved-plan.md";
  auto copy = base::read_file(saved);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy.value(), "# Plan\n");
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Reload reads the file as it is now.
  write("plan.md", "# Plan v2\n");
  choose(open_menu(), "Reload");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return child<QTextBrowser>("preview-markdown")->toPlainText().startsWith("Plan v2"); }, 60000));

  // A picture: nothing to copy or edit; an HTML page also opens in the
  // browser.
  open(write("p.png", image_bytes("PNG", Qt::red)));
  EXPECT_EQ(menu_items(open_menu()), (std::vector<std::string>{"Copy Path", "Download File", "-",
                                                               "Reveal in File Manager", "Open with Default App",
                                                               "-", "Reload"}));
  surface_->menu()->close();
  const fs::path page = write("page.html", "<!doctype html><title>t</title>");
  open(page);
  QMenu* html_menu = open_menu();
  EXPECT_EQ(menu_items(html_menu)[5], "Open in Browser");
  choose(html_menu, "Open in Browser");
  EXPECT_EQ(opened_.back(), page);
}

// A stand-in for a device service's "fs.stat": `real` maps the paths that
// are there to where they lead, each call recorded in `asked`.
DeviceMethod stat_service(std::map<std::string, std::string> real, std::vector<std::string>& asked) {
  return [real = std::move(real), &asked](const std::string& device, const std::string& method,
                                          base::codec::Value params) -> base::Result<base::codec::Value> {
    const std::string path = params.find("path")->as_string();
    asked.push_back(device + " " + method + " " + path);
    base::codec::Value reply = base::codec::Value::object();
    const auto found = real.find(path);
    reply.set("exists", found != real.end());
    if (found == real.end()) return reply;
    reply.set("size", uint64_t{6});
    reply.set("realpath", found->second);
    return reply;
  };
}

TEST_F(PreviewSurfaceTest, AnotherDevicesFileReadsThroughItsCalls) {
  std::vector<std::string> asked;
  calls_.service = stat_service({{"/srv/app/todo.txt", "/srv/app/todo.txt"}}, asked);
  calls_.call = [&](const std::string& device, const std::string& method,
                    base::codec::Value params) -> base::Result<base::codec::Value> {
    EXPECT_EQ(device, "box");
    EXPECT_EQ(method, "fs.read");
    EXPECT_EQ(params.find("path")->as_string(), "/srv/app/todo.txt");
    base::codec::Value reply = base::codec::Value::object();
    reply.set("content_base64", base::codec::Value(base::base64_encode("ship it\x1b[31m\n")));
    return reply;
  };
  PreviewSurface& s = open("/srv/app/todo.txt", "box");
  EXPECT_EQ(child<QPlainTextEdit>("preview-text")->toPlainText(), "ship it\x1b[31m\n");
  EXPECT_EQ(asked, std::vector<std::string>{"box fs.stat /srv/app/todo.txt"});
  EXPECT_TRUE(s.shows_file(std::string("box"), "/srv/app/todo.txt"));
  EXPECT_FALSE(s.shows_file(std::nullopt, "/srv/app/todo.txt"));
  // Nothing of this computer's to reveal or open.
  EXPECT_EQ(menu_items(open_menu()), (std::vector<std::string>{"Copy Content", "Copy Path", "Download File", "-",
                                                               "Open in Editor", "-", "Reload"}));
  surface_->menu()->close();

  calls_.call = [](const std::string&, const std::string&, base::codec::Value) -> base::Result<base::codec::Value> {
    return base::Error("that device did not answer");
  };
  open("/srv/app/todo.txt", "box");
  EXPECT_EQ(surface_->message(), "Could not read file\nthat device did not answer");
}

// Another device's file under the project is read only when the real
// paths that device's service gives keep it inside; a refused one is never
// read, and the stat that checked it also gives the size.
TEST_F(PreviewSurfaceTest, AnotherDevicesFileLeadingOutOfTheProjectIsNotRead) {
  struct Case {
    std::string path;
    std::string message;  // empty: the content shows
  };
  const std::vector<Case> cases = {
      {"/srv/app/notes.txt", ""},
      {"/srv/app/in-link/notes.txt", ""},
      {"/srv/app/keylink", "This file leads outside the project\n/home/me/.ssh/id_rsa"},
      {"/srv/app/gone", "Could not read file\ncould not find where the path leads: /srv/app/gone"},
  };
  // The project itself is reached through a link.
  const std::map<std::string, std::string> real = {{"/srv/app", "/data/app"},
                                                   {"/srv/app/notes.txt", "/data/app/notes.txt"},
                                                   {"/srv/app/in-link/notes.txt", "/data/app/notes.txt"},
                                                   {"/srv/app/keylink", "/home/me/.ssh/id_rsa"}};
  project_ = fs::path("/srv/app");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int reads = 0;
    std::vector<std::string> asked;
    calls_.service = stat_service(real, asked);
    calls_.call = [&](const std::string&, const std::string&, base::codec::Value) -> base::Result<base::codec::Value> {
      ++reads;
      base::codec::Value reply = base::codec::Value::object();
      reply.set("content_base64", base::codec::Value(base::base64_encode("notes\n")));
      return reply;
    };
    PreviewSurface& s = open(c.path, "box");
    EXPECT_EQ(asked, (std::vector<std::string>{"box fs.stat /srv/app", "box fs.stat " + c.path}));
    if (c.message.empty()) {
      EXPECT_EQ(s.message(), std::nullopt);
      EXPECT_EQ(reads, 1);
      continue;
    }
    EXPECT_EQ(s.message(), c.message);
    EXPECT_EQ(reads, 0);
  }
}

// Drawings read nothing but the previewed file: an SVG's image elements
// that point at other files are left out.
TEST_F(PreviewSurfaceTest, DrawingsReadNoOtherFile) {
  const fs::path secret = write("secret.png", image_bytes("PNG", Qt::red));
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='120' height='80'>"
      "<rect width='120' height='80' fill='#2da44e'/>"
      "<image x='0' y='0' width='120' height='80' xlink:href='" + secret.string() + "'/>"
      "<image x='0' y='0' width='10' height='10' xlink:href='data:image/png;base64," +
      base::base64_encode(image_bytes("PNG", Qt::blue)) + "'/></svg>";
  const QByteArray kept = svg_without_outside_images(QByteArray::fromStdString(svg));
  EXPECT_FALSE(kept.contains(QByteArray::fromStdString(secret.string())));
  EXPECT_TRUE(kept.contains("data:image/png"));
  EXPECT_TRUE(svg_without_outside_images("<svg><rect").isEmpty());

  open(write("chart.svg", svg));
  auto* canvas = child<ImageCanvas>("preview-image");
  ASSERT_EQ(shown(), canvas);
  EXPECT_EQ(canvas->picture_size(), QSize(120, 80));
  const QImage drawn = surface_->widget()->grab().toImage();
  // The green rectangle shows where the outside picture would have been red.
  EXPECT_EQ(drawn.pixelColor(canvas->mapTo(surface_->widget(), canvas->rect().center())), QColor(45, 164, 78));
  EXPECT_TRUE(child<QToolButton>("preview-mode-source")->isVisible());
  testing::save_shot(surface_->widget(), "preview-svg");
}

// A project with links planted in it: one to a key outside, one that
// climbs out through "..", one to a folder outside, and one that stays
// inside.
struct PlantedProject {
  explicit PlantedProject(const fs::path& base) : project(base / "project"), outside(base / "home") {
    fs::create_directories(project / "docs");
    fs::create_directories(outside / ".ssh");
    EXPECT_TRUE(base::write_file_atomic(outside / ".ssh" / "id_rsa", "-----BEGIN PRIVATE KEY-----\n").ok());
    EXPECT_TRUE(base::write_file_atomic(project / "docs" / "guide.md", "# Guide\n").ok());
    fs::create_symlink(outside / ".ssh" / "id_rsa", project / "keylink");
    fs::create_symlink("../../home/.ssh/id_rsa", project / "docs" / "climb.md");
    fs::create_directory_symlink(outside / ".ssh", project / "keys");
    fs::create_symlink(project / "docs" / "guide.md", project / "alias.md");
  }
  fs::path project, outside;
};

// Opening a file under the project that leads out of it shows why
// instead of the file; a link that stays inside shows its file.
TEST_F(PreviewSurfaceTest, AFileLeadingOutOfTheProjectIsNotShown) {
  PlantedProject planted(dir_.path());
  project_ = planted.project;
  for (const char* name : {"keylink", "docs/climb.md", "keys/id_rsa", "docs/../keylink"}) {
    SCOPED_TRACE(name);
    PreviewSurface& s = open(planted.project / name);
    ASSERT_TRUE(s.message().has_value());
    EXPECT_TRUE(s.message()->starts_with("This file leads outside the project\n")) << *s.message();
    EXPECT_NE(s.message()->find((planted.outside / ".ssh" / "id_rsa").string()), std::string::npos);
    EXPECT_EQ(child<QPlainTextEdit>("preview-text")->toPlainText().toStdString().find("PRIVATE KEY"),
              std::string::npos);
    if (std::string_view(name) == "keylink") testing::save_shot(surface_->widget(), "preview-file-outside-project");
    // Nothing offers to open it elsewhere either.
    EXPECT_EQ(menu_items(open_menu()), (std::vector<std::string>{"Copy Path", "Download File", "-", "Reload"}));
    surface_->menu()->close();
  }
  PreviewSurface& inside = open(planted.project / "alias.md");
  EXPECT_EQ(inside.message(), std::nullopt);
  EXPECT_EQ(shown(), child<QTextBrowser>("preview-markdown"));
}

// Links clicked in a rendered Markdown file and in an HTML page: those
// that lead out of the project show the notice and open nothing, those
// inside it open as files.
TEST_F(PreviewSurfaceTest, ALinkClickedInAPreviewOpensOnlyInsideTheProject) {
  PlantedProject planted(dir_.path());
  project_ = planted.project;
  const fs::path notes = planted.project / "notes.md";
  ASSERT_TRUE(base::write_file_atomic(notes, "[the key](keylink)\n\n[climbing](docs/climb.md)\n\n"
                                             "[up and out](../home/.ssh/id_rsa)\n\n[the guide](docs/guide.md)\n")
                  .ok());
  PreviewSurface& s = open(notes);
  auto* md = child<QTextBrowser>("preview-markdown");
  ASSERT_EQ(shown(), md);
  ASSERT_TRUE(exposed(window_.get()));
  auto click_text = [&](const QString& text) {
    QTextCursor at = md->document()->find(text);
    ASSERT_FALSE(at.isNull()) << text.toStdString();
    at.setPosition(at.selectionStart() + 1);
    QTest::mouseClick(md->viewport(), Qt::LeftButton, {}, md->cursorRect(at).center());
  };
  struct Case {
    const char* text;
    std::optional<fs::path> opens;  // none: the notice shows
  };
  const std::vector<Case> cases = {{"the key", std::nullopt},
                                   {"climbing", std::nullopt},
                                   {"up and out", std::nullopt},
                                   {"the guide", planted.project / "docs" / "guide.md"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    requests_.clear();
    click_text(c.text);
    if (c.opens) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_.empty(); }, 60000));
      const auto* file = std::get_if<OpenFileRequest>(&requests_[0]);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->path, *c.opens);
      EXPECT_EQ(s.link_notice(), std::nullopt);
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.link_notice().has_value(); }, 60000));
    EXPECT_NE(s.link_notice()->find("leads outside the project and was not opened"), std::string::npos)
        << *s.link_notice();
    EXPECT_TRUE(requests_.empty());
    if (std::string_view(c.text) == "the key") testing::save_shot(surface_->widget(), "preview-link-outside-project");
    // The notice goes with the next file shown.
    s.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.loading() && !s.link_notice(); }, 60000));
  }

  // An HTML page: its links are handed to the preview, never followed.
  const fs::path page = planted.project / "index.html";
  const std::string big = "display:block;position:fixed;left:0;width:100%;height:120px;";
  ASSERT_TRUE(base::write_file_atomic(page, "<!doctype html><title>index</title><body style='margin:0'>"
                                            "<a href='keylink' style='" + big + "top:0'>key</a>"
                                            "<a href='docs/guide.md' style='" + big + "top:200px'>guide</a></body>")
                  .ok());
  PreviewSurface& p = open(page);
  auto* engine = shown()->findChild<QWebEngineView*>();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->page()->isLoading() && engine->page()->title() == "index"; },
                              60000));
  ASSERT_TRUE(exposed(window_.get()));
  const QPoint key_at(60, 60), guide_at(60, 260);
  requests_.clear();
  click(engine, key_at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.link_notice().has_value(); }, 60000));
  EXPECT_TRUE(requests_.empty());
  click(engine, guide_at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_.empty(); }, 60000));
  const auto* file = std::get_if<OpenFileRequest>(&requests_[0]);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->path, planted.project / "docs" / "guide.md");
  EXPECT_TRUE(engine->url().isLocalFile());
  EXPECT_EQ(engine->url().toLocalFile().toStdString(), page.string());

  // A file named outside the project links into its own folder.
  const fs::path beside = write("beside.md", "# Beside\n");
  open(write("loose.md", "[next to it](beside.md)\n"));
  md = child<QTextBrowser>("preview-markdown");
  requests_.clear();
  click_text("next to it");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requests_.empty(); }, 60000));
  const auto* next = std::get_if<OpenFileRequest>(&requests_[0]);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->path, beside);
}

// What a planted page tries, each to the loopback server the test runs:
// scripts (fetch, XMLHttpRequest, a form post, a WebSocket, a beacon, a
// new window), pictures, frames, style sheets, fonts, hints to connect
// early, a refresh to the server and a script writing into the document.
constexpr char kHostilePage[] = R"html(<!doctype html><html><head><title>hostile</title>
<meta http-equiv="refresh" content="0;url=SERVER/refresh">
<link rel="stylesheet" href="SERVER/style.css">
<link rel="preconnect" href="SERVER">
<link rel="dns-prefetch" href="SERVER">
<link rel="prefetch" href="SERVER/prefetch">
<link rel="preload" as="image" href="SERVER/preload.png">
<link rel="icon" href="SERVER/favicon.ico">
<style>@font-face{font-family:x;src:url(SERVER/font.woff)} body{font-family:x;background:url(SERVER/bg.png)}</style>
</head><body><h1>Quarterly figures</h1>
<img src="SERVER/pixel.png"><iframe src="SERVER/frame.html"></iframe>
<object data="SERVER/object.html"></object><video poster="SERVER/poster.png"></video>
<form id="f" method="post" action="SERVER/form"><input name="k" value="secret"></form>
<script>
document.body.insertAdjacentText('beforeend', 'SCRIPT RAN');
document.title = 'script ran';
fetch('SERVER/fetch', {method: 'POST', body: 'secret'});
var x = new XMLHttpRequest(); x.open('GET', 'SERVER/xhr'); x.send();
new WebSocket('SERVER_WS/ws');
navigator.sendBeacon('SERVER/beacon', 'secret');
window.open('SERVER/window');
document.getElementById('f').submit();
</script>
<noscript>No script here.</noscript></body></html>)html";

// An SVG that would run a script and draw a picture from the server.
constexpr char kHostileSvg[] = R"svg(<svg xmlns="http://www.w3.org/2000/svg"
 xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="80">
<script>fetch('SERVER/svg-script')</script><rect width="120" height="80" fill="#2da44e"/>
<image width="120" height="80" xlink:href="SERVER/svg-image.png"/>
<image width="120" height="80" href="SERVER/svg-href.png"/></svg>)svg";

// Records every request the planted files send to it.
struct CountingServer {
  CountingServer()
      : http([this](testing::LoopbackHttp::Socket&, const testing::LoopbackHttp::Request& req,
                    testing::LoopbackHttp::Response& res) -> boost::asio::awaitable<bool> {
          {
            std::lock_guard lock(mutex);
            targets.push_back(std::string(req.target()));
          }
          res.body() = "<!doctype html><title>served</title>";
          co_return true;
        }) {}
  ~CountingServer() { http.stop(); }

  std::string with_server(std::string text) const {
    for (const auto& [mark, base] : {std::pair<std::string, std::string>{"SERVER_WS", "ws://127.0.0.1:" + port()},
                                     std::pair<std::string, std::string>{"SERVER", http.url("")}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), base);
    }
    return text;
  }
  std::string port() const { return std::to_string(http.port()); }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return targets;
  }

  // Every connection made before this one has been taken by the server
  // once the server answers it: the listening socket hands them over in
  // order.
  void probe() {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket s(ioc);
    s.connect({boost::asio::ip::make_address("127.0.0.1"), http.port()});
    const std::string req = "GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    boost::asio::write(s, boost::asio::buffer(req));
    boost::system::error_code ec;
    std::string reply;
    boost::asio::read(s, boost::asio::dynamic_buffer(reply), ec);
    EXPECT_NE(reply.find("served"), std::string::npos);
  }

  std::mutex mutex;
  std::vector<std::string> targets;
  testing::LoopbackHttp http;
};

// A planted HTML file shows as a document and nothing of it runs or
// reaches out: zero requests arrive at the server it names, the script
// that writes into the document did not, and the page stays. An SVG that
// names the server draws without reaching it either.
TEST_F(PreviewSurfaceTest, APlantedPageRunsNoScriptAndReachesNothing) {
  CountingServer server;
  open(write("report.html", server.with_server(kHostilePage)));
  QWidget* html = shown();
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->objectName(), "preview-html");
  auto* engine = html->findChild<QWebEngineView*>();
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(exposed(window_.get()));
  // The page's many refused loads each end before it counts as loaded: on
  // a machine busy with other tests that took over a minute.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->page()->isLoading() && !engine->url().isEmpty(); }, 180000));
  QString text;
  auto read_text = [&] {
    bool done = false;
    engine->page()->toPlainText([&](const QString& t) {
      text = t;
      done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
    return text;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return read_text().contains("Quarterly figures"); }, 60000)) << text.toStdString();
  server.probe();
  EXPECT_EQ(server.seen(), std::vector<std::string>{"/probe"});
  EXPECT_EQ(server.http.connections.load(), 1);
  EXPECT_FALSE(read_text().contains("SCRIPT RAN")) << text.toStdString();
  EXPECT_TRUE(text.contains("No script here.")) << text.toStdString();
  EXPECT_EQ(engine->page()->title(), "hostile");
  EXPECT_TRUE(engine->url().isLocalFile()) << engine->url().toString().toStdString();
  testing::save_shot(surface_->widget(), "preview-html-planted");

  open(write("chart.svg", server.with_server(kHostileSvg)));
  ASSERT_EQ(shown(), child<ImageCanvas>("preview-image"));
  server.probe();
  EXPECT_EQ(server.seen(), (std::vector<std::string>{"/probe", "/probe"}));
  EXPECT_EQ(server.http.connections.load(), 2);
}

}  // namespace
}  // namespace mirvane::desktop
