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
#include "shots.h"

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
#include <QToolButton>

#include <sys/stat.h>

#include <string>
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

TEST_F(PreviewSurfaceTest, AnotherDevicesFileReadsThroughItsCalls) {
  std::vector<std::vector<std::string>> asked;
  calls_.exec = [&](const std::string& device, const std::vector<std::string>& argv) -> base::Result<core::ExecOutput> {
    EXPECT_EQ(device, "box");
    asked.push_back(argv);
    return core::ExecOutput{0, "12 /srv/app/todo.txt\n", ""};
  };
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
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].back(), "/srv/app/todo.txt");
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

// Drawings and pages read nothing but the previewed file: an SVG's image
// elements that point at other files are left out, and an HTML page can
// neither read a file beside it nor leave.
TEST_F(PreviewSurfaceTest, DrawingsAndPagesReadNoOtherFile) {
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

  const fs::path other = write("other.html", "<!doctype html><title>other</title>");
  std::string page = "<!doctype html><title>page</title><body><script>var out=[];"
                     "fetch('SECRET').then(function(){out.push('read')},function(){out.push('refused')});"
                     "</script><h1>Hello</h1></body>";
  page.replace(page.find("SECRET"), 6, "file://" + secret.string());
  const fs::path me = write("page.html", page);
  open(me);
  auto* html = shown();
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->objectName(), "preview-html");
  auto* engine = html->findChild<QWebEngineView*>("web-view");
  ASSERT_NE(engine, nullptr);
  ASSERT_TRUE(loaded(engine));
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval(engine, "out.join()") != ""; }, 60000));
  EXPECT_EQ(eval(engine, "out.join()"), "refused");
  eval(engine, "location.href = 'file://" + QString::fromStdString(other.string()) + "'; 'ok'");
  QTest::qWait(500);
  EXPECT_EQ(eval(engine, "document.title"), "page");
}

}  // namespace
}  // namespace mirvane::desktop
