// Attachments: the pasted-image saver, what a paste or a drop offers, and
// the composer's chips with a real clipboard paste on Qt's offscreen
// platform.
#include "desktop/composer/composer_input.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/composer/image_attachment.h"

#include "base/files.h"
#include "core/model/threads/labels.h"
#include "desktop/kit/dragged_file_mime.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>

#include <regex>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// Qt reads GIF but does not write it: a 1 × 1 picture.
QByteArray tiny_gif() {
  static const unsigned char gif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02,
                                      0x44, 0x01, 0x00, 0x3b};
  return QByteArray(reinterpret_cast<const char*>(gif), sizeof gif);
}

QByteArray encoded(const char* format, int side = 4) {
  if (std::string_view(format) == "GIF") return tiny_gif();
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return out;
}

TEST(ImageAttachment, KeptFormatsConvertedFormatsAndFailures) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path images = dir.path() / "home" / "images";
  const std::regex name("paste-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(png|jpg|gif|webp)");
  struct Case {
    const char* format;
    std::string ext;
    bool same_bytes;
  } cases[] = {{"PNG", "png", true}, {"JPEG", "jpg", true}, {"GIF", "gif", true}, {"BMP", "png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const QByteArray bytes = encoded(c.format);
    auto saved = save_image_attachment(bytes, images);
    ASSERT_TRUE(saved.ok()) << saved.error().full();
    EXPECT_EQ(saved->parent_path(), images);
    EXPECT_TRUE(std::regex_match(saved->filename().string(), name)) << *saved;
    EXPECT_EQ(saved->extension().string(), "." + c.ext);
    auto written = base::read_file(*saved);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written == bytes.toStdString(), c.same_bytes);
    EXPECT_FALSE(QImage::fromData(QByteArray::fromStdString(*written)).isNull());
  }
  // Two pastes of one image are two files.
  const QByteArray png = encoded("PNG");
  EXPECT_NE(save_image_attachment(png, images).value(), save_image_attachment(png, images).value());
  // Corrupt data, and a picture past the decode limit (20,000 pixels
  // square, 1.6 GB decoded), are refused.
  EXPECT_FALSE(save_image_attachment(QByteArray("BM not a bitmap"), images).ok());
  QByteArray huge = encoded("BMP", 1);
  // The BMP header's width and height fields.
  const int32_t side = 20000;
  huge.replace(18, 4, reinterpret_cast<const char*>(&side), 4);
  huge.replace(22, 4, reinterpret_cast<const char*>(&side), 4);
  EXPECT_FALSE(save_image_attachment(huge, images).ok());
}

TEST(ImageAttachment, WhatAPasteAndADropOffer) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path picture = dir.path() / "shot.PNG";
  const fs::path notes = dir.path() / "notes.txt";
  ASSERT_TRUE(base::write_file_atomic(picture, "x").ok());
  ASSERT_TRUE(base::write_file_atomic(notes, "x").ok());
  auto urls = [&](std::initializer_list<fs::path> paths) {
    QList<QUrl> list;
    for (const auto& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    auto* mime = new QMimeData;
    mime->setUrls(list);
    return std::unique_ptr<QMimeData>(mime);
  };
  QMimeData text;
  text.setText("just words");
  EXPECT_TRUE(pasted_attachments(text, false).empty());
  auto mixed = urls({picture, notes, dir.path()});
  const PastedAttachments pasted = pasted_attachments(*mixed, false);
  EXPECT_EQ(pasted.files, QStringList{QString::fromStdString(picture.string())});
  const PastedAttachments dropped = pasted_attachments(*mixed, true);
  EXPECT_EQ(dropped.files, QStringList({QString::fromStdString(picture.string()), QString::fromStdString(notes.string())}));
  QMimeData image;
  image.setData("image/png", encoded("PNG"));
  ASSERT_EQ(pasted_attachments(image, false).images.size(), 1u);
}

// Paths dragged from the desktop are taken only while one of them is a file
// that exists: a folder alone (or a file gone since) is refused and never
// lands as text; a folder with a file beside it is taken, the file attached.
TEST(ImageAttachment, TheComposerTakesADragOfPathsOnlyWithAFileInIt) {
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path notes = dir.path() / "notes.txt";
  ASSERT_TRUE(base::write_file_atomic(notes, "x").ok());
  ComposerInput input;
  input.resize(300, 100);
  input.show();
  std::vector<QStringList> offered;
  QObject::connect(&input, &ComposerInput::attachments_offered,
                   [&](const PastedAttachments& a, bool) { offered.push_back(a.files); });
  auto drag = [&](std::initializer_list<fs::path> paths) {
    QList<QUrl> list;
    for (const auto& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(p.string()));
    QMimeData mime;
    mime.setUrls(list);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input.viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(input.viewport(), &drop);
    return std::pair{enter.isAccepted() && move.isAccepted(), drop.isAccepted()};
  };
  EXPECT_EQ(drag({dir.path()}), std::pair(false, false));
  EXPECT_EQ(drag({dir.path() / "gone.txt"}), std::pair(false, false));
  EXPECT_EQ(drag({}), std::pair(false, false));
  EXPECT_EQ(input.toPlainText(), "");
  EXPECT_TRUE(offered.empty());
  EXPECT_EQ(drag({dir.path(), notes}), std::pair(true, true));
  EXPECT_EQ(offered, std::vector<QStringList>{QStringList{QString::fromStdString(notes.string())}});
  EXPECT_EQ(input.toPlainText(), "");
}

// A file dragged from the window's file tree carries its name as text
// besides its own body: the composer takes it as an attachment, never as
// the name typed in, and a second drop of it adds nothing.
TEST(ImageAttachment, AFileDraggedFromTheFileTreeIsAttached) {
  testing::TempHome home;
  testing::OffscreenApp app;
  testing::TempDir dir;
  const fs::path notes = dir.path() / "notes.md";
  ASSERT_TRUE(base::write_file_atomic(notes, "x").ok());
  ComposerWidget w;
  ComposerContext c;
  c.thread = 1;
  c.choice_agent = "claude";
  w.model().set_context(c);
  w.resize(600, 200);
  w.show();
  QWidget* area = w.input()->viewport();
  auto drop = [&](const QMimeData& mime) {
    const QPoint at(20, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(area, &dropped);
    return std::pair{enter.isAccepted() && move.isAccepted(), dropped.isAccepted()};
  };
  QMimeData tree_drag;
  tree_drag.setData(kDraggedFileMime, dragged_file_body({notes, std::nullopt, "notes.md"}));
  tree_drag.setText("notes.md");
  EXPECT_EQ(drop(tree_drag), std::pair(true, true));
  EXPECT_EQ(w.model().attachments(), std::vector<fs::path>{notes});
  EXPECT_EQ(w.input()->toPlainText(), "");
  auto* chip = w.findChild<QWidget*>("attachment");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->findChild<QLabel*>("attachment-name")->text(), "notes.md");
  EXPECT_EQ(drop(tree_drag), std::pair(true, true));
  EXPECT_EQ(w.model().attachments(), std::vector<fs::path>{notes});
  testing::save_shot(&w, "composer-file-tree-drop");
  // The same path in another device's tree is not this machine's file:
  // the drop is refused and nothing of this machine is attached.
  const fs::path other = dir.path() / "other.md";
  ASSERT_TRUE(base::write_file_atomic(other, "local").ok());
  QMimeData remote_drag;
  remote_drag.setData(kDraggedFileMime, dragged_file_body({other, std::string("studio"), "other.md"}));
  EXPECT_EQ(drop(remote_drag), std::pair(true, false));
  EXPECT_EQ(w.model().attachments(), std::vector<fs::path>{notes});
  EXPECT_EQ(w.input()->toPlainText(), "");
}

TEST(ImageAttachment, APastedImageBecomesAChipAndItsRemovalDeletesTheFile) {
  testing::TempHome home;
  testing::OffscreenApp app;
  ComposerWidget w;
  ComposerContext c;
  c.thread = 1;
  c.choice_agent = "claude";
  w.model().set_context(c);
  ASSERT_TRUE(testing::OffscreenApp::focus(&w, w.input()));

  auto* mime = new QMimeData;
  mime->setData("image/bmp", encoded("BMP"));
  QGuiApplication::clipboard()->setMimeData(mime);
  w.input()->paste();
  ASSERT_TRUE(testing::ui_eventually([&] { return w.model().attachments().size() == 1; }));
  EXPECT_EQ(w.input()->toPlainText(), "");
  const fs::path saved = w.model().attachments()[0];
  EXPECT_EQ(saved.parent_path(), core::app_images_dir());
  EXPECT_EQ(saved.extension(), ".png");
  EXPECT_TRUE(fs::exists(saved));
  auto* chip = w.findChild<QWidget*>("attachment");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->findChild<QLabel*>("attachment-name")->text(), QString::fromStdString(saved.filename().string()));
  // Only attachments: still something to send.
  EXPECT_EQ(w.action_button()->property("form").toString(), "send");
  EXPECT_TRUE(w.action_button()->isEnabled());

  // A plain-text paste goes into the text area.
  QGuiApplication::clipboard()->setText("words");
  w.input()->paste();
  EXPECT_EQ(w.input()->toPlainText(), "words");
  testing::save_shot(&w, "composer-attachments");

  // An image that cannot be saved is said, and attaches nothing.
  auto* broken = new QMimeData;
  broken->setData("image/bmp", QByteArray("BM broken"));
  QGuiApplication::clipboard()->setMimeData(broken);
  w.input()->paste();
  ASSERT_TRUE(testing::ui_eventually([&] { return w.findChild<QWidget*>("notification-error") != nullptr; }));
  EXPECT_EQ(w.model().attachments().size(), 1u);

  chip->findChild<QToolButton*>("remove-attachment")->click();
  EXPECT_TRUE(w.model().attachments().empty());
  EXPECT_TRUE(testing::ui_eventually([&] { return !fs::exists(saved); }));
  EXPECT_TRUE(w.findChild<QWidget*>("attachments")->isHidden());
}

}  // namespace
}  // namespace mirvane::desktop
