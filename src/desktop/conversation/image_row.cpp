/*
 * Builds a column of previews in one of two styles. Buttons takes its pictures from `look.fact`;
 * Previews requests each image file and then draws what `b.images` holds at that moment. Each path
 * has two forms: the original serves names, tooltips and clicks, while the drawn one serves to
 * find the pixels. Nothing here waits for a read, so a picture that is not there yet leaves an
 * empty label, or a button with the file's name.
 */
#include "desktop/conversation/image_row.h"

#include "desktop/conversation/transcript_widgets.h"

#include "core/model/threads/tool_describe.h"
#include "desktop/conversation/turn_files.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace mirvane::desktop {

using namespace transcript_widgets;

namespace {

QWidget* image_buttons(const RowBuild& b, const char* name, size_t base,
                       const std::vector<std::filesystem::path>& paths, const ImageRowLook& look, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(6);
  const QString device = b.device;
  const std::string prefix = std::string(name) + "-" + std::to_string(base) + "-";
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::filesystem::path& path = paths[k];
    auto* card = new QToolButton(w);
    card->setObjectName(q(prefix + std::to_string(k)));
    card->setToolTip(q(path.filename().string()));
    // The fact is looked up by the drawn path and used only during this pass; the icon keeps its
    // own pixmap.
    const ImageFact* fact = look.fact ? look.fact(b.drawn_path ? b.drawn_path(path) : path) : nullptr;
    if (fact && !fact->picture.isNull()) {
      card->setIcon(QIcon(QPixmap::fromImage(fact->picture)));
      card->setIconSize(preview_box_size(fact->size, QSize(360, 260)));
      card->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
      card->setText(q(file_name_label_text(path)));
    }
    if (b.take_keys) b.take_keys(card);
    // The callback, path and device are copied into the handler, so a click does not depend on `b`
    // still existing.
    QObject::connect(card, &QToolButton::clicked, card,
                     [open = b.open_image, file = QString::fromStdString(path.string()), device] {
                       if (open) open(file, device);
                     });
    col->addWidget(card);
  }
  return w;
}

}  // namespace

QWidget* image_row(const RowBuild& b, const char* name, size_t base, const std::vector<std::filesystem::path>& paths,
                   QWidget* parent, const ImageRowLook& look) {
  if (look.style == ImageRowLook::Style::Buttons) return image_buttons(b, name, base, paths, look, parent);
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  const QString device = b.device;
  // Pictures whose header claims too much show as files.
  std::vector<std::pair<size_t, const std::filesystem::path*>> shown;
  // These pointers, like those in `shown`, point into `paths` and are good only during this call;
  // click handlers copy the path instead.
  std::vector<const std::filesystem::path*> files;
  // What is drawn: the file itself, or the copy of another device's image.
  std::vector<std::filesystem::path> drawn;
  drawn.reserve(paths.size());
  // `drawn` runs parallel to `paths`, so one index k serves both, even after some paths were
  // sorted out.
  for (const std::filesystem::path& p : paths) drawn.push_back(b.drawn_path ? b.drawn_path(p) : p);
  for (size_t k = 0; k < paths.size(); ++k) {
    const std::filesystem::path& p = paths[k];
    if (!core::is_image_file(drawn[k])) {
      files.push_back(&p);
      continue;
    }
    // The request comes before the lookup. A read that is pending or came out unreadable still
    // counts as shown, so it keeps its place in the layout.
    if (b.request_image) b.request_image(drawn[k]);
    const ImageProbe* probe = b.images->find(drawn[k].string());
    if (probe && probe->kind == ImageProbe::Kind::TooLarge) {
      files.push_back(&p);
    } else {
      shown.emplace_back(k, &p);
    }
  }
  auto picture_label = [&](size_t k, const std::filesystem::path& p, QSize box, bool crop) {
    const QString path = QString::fromStdString(p.string());
    auto* l = new ClickLabel(
        QString(),
        [open = b.open_image, path, device] {
          if (open) open(path, device);
        },
        w);
    // k is the place in `paths`, not among the pictures shown: with base 2 the third path is
    // number 130, whatever came before it.
    l->setObjectName(id(name, base * 64 + k));
    l->setFixedSize(box);
    l->setAlignment(Qt::AlignCenter);
    const ImageProbe* probe = b.images->find(drawn[k].string());
    if (probe && !probe->picture.isNull()) {
      // With crop, a 400 × 200 picture for a 100 px cell is scaled to 200 × 100, and the middle
      // 100 columns are kept. Without crop it is scaled to fit inside the box and the label
      // centres it.
      QPixmap pm = QPixmap::fromImage(probe->picture.scaled(
          box, crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio, Qt::SmoothTransformation));
      if (crop) pm = pm.copy((pm.width() - box.width()) / 2, (pm.height() - box.height()) / 2,
                             box.width(), box.height());
      l->setPixmap(pm);
    }
    // Qt tooltips may read text as HTML; escaping shows a path with < or & as it is.
    l->setToolTip(path.toHtmlEscaped());
    return l;
  };
  if (shown.size() == 1) {
    const auto [k, p] = shown.front();
    const ImageProbe* probe = b.images->find(drawn[k].string());
    std::optional<QSize> dims;
    // The header's size sets the box even when decoding failed; until the probe is there, the box
    // is chosen without a size.
    if (probe && probe->kind == ImageProbe::Kind::Image) dims = probe->size;
    col->addWidget(picture_label(k, *p, preview_box_size(dims, kImageFit), false));
  } else if (!shown.empty()) {
    const ImageGrid grid = image_grid(shown.size());
    auto* cells = new QGridLayout();
    cells->setSpacing(6);
    cells->setContentsMargins(0, 0, 0, 0);
    for (size_t n = 0; n < shown.size(); ++n) {
      const auto [k, p] = shown[n];
      // n gives the cell and k the picture: in three columns, n = 4 lands in row 1, column 1,
      // counted from 0.
      cells->addWidget(picture_label(k, *p, QSize(grid.cell, grid.cell), true),
                       static_cast<int>(n) / grid.columns, static_cast<int>(n) % grid.columns);
    }
    auto* holder = new QHBoxLayout();
    holder->addLayout(cells);
    // The stretch takes the spare width, so the cells stay together at the left.
    holder->addStretch();
    col->addLayout(holder);
  }
  for (const std::filesystem::path* p : files) {
    QLabel* l = plain(q(file_name_label_text(*p)), w, false);
    l->setToolTip(QString::fromStdString(p->string()).toHtmlEscaped());
    col->addWidget(l);
  }
  return w;
}

}  // namespace mirvane::desktop
