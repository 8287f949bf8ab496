/*
 * Shows one file, from this computer or another device, as rendered content, source text or a
 * message. A load reads the bytes in a job, which hands back a UI step that stores the result and
 * fills the widget for the file's kind; `show_mode` then picks the page of the body stack on top.
 * While `bytes_` is empty, copying, downloading and switching the page have nothing to act on.
 * Jobs, menu actions and web page links reach the surface through `self_`, a shared pointer to its
 * address, which the destructor sets to null.
 */
#include "desktop/surfaces/web/preview_surface.h"

#include "base/files.h"
#include "base/visible_text.h"
#include "core/model/i18n/i18n.h"
#include "desktop/conversation/reveal_file.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/markdown_document.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/pdfview/pdf_engine.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/file_tree_bounds.h"
#include "desktop/surfaces/views/menu_adapter.h"
#include "desktop/surfaces/views/surface_notice.h"
#include "desktop/surfaces/views/view_helpers.h"
#include "desktop/surfaces/web/image_canvas.h"
#include "desktop/surfaces/web/preview_read.h"
#include "desktop/surfaces/web/svg_images.h"
#include "desktop/webview/page_preview.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr int kButton = 26;

// Kinds shown rendered that also have a source text to show.
bool has_source_view(FileKind kind) {
  return kind == FileKind::Markdown || kind == FileKind::Html || kind == FileKind::Svg;
}

}  // namespace

// Fills the hooks with Qt's desktop services and dialogs. `cache_dir` stays empty when the cache
// folder can't be had; an HTML page of another device then shows a message, as it has nowhere to
// be written.
PreviewDeps qt_preview_deps(SurfaceBackground background) {
  PreviewDeps deps;
  deps.background = std::move(background);
  deps.device_calls = device_file_calls_default();
  auto open_local = [](const fs::path& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  };
  deps.open_in_browser = open_local;
  deps.open_default = open_local;
  deps.reveal = [](const fs::path& path) { reveal_file(QString::fromStdString(path.string())); };
  deps.save_path = [](const std::string& name) -> std::optional<fs::path> {
    const QString chosen = QFileDialog::getSaveFileName(nullptr, tr_text("Download File"),
                                                        QDir::home().filePath(QString::fromStdString(name)));
    if (chosen.isEmpty()) return std::nullopt;
    return fs::path(chosen.toStdString());
  };
  auto dir = preview_cache_dir(fs::temp_directory_path());
  if (dir.ok()) deps.cache_dir = dir.value();
  return deps;
}

PreviewSurface::PreviewSurface(std::optional<std::string> device, fs::path path, HostEvents events,
                               PreviewDeps deps, KitContext& kit, const BuiltTheme& theme)
    : device_(std::move(device)),
      path_(std::move(path)),
      kind_(file_kind_of(path_)),
      events_(std::move(events)),
      deps_(std::move(deps)),
      kit_(kit),
      theme_(theme),
      self_(std::make_shared<PreviewSurface*>(this)),
      root_(std::make_unique<QWidget>()) {
  root_->setObjectName("preview-surface");
  const SurfaceFrame frame = surface_frame(root_.get(), theme, "preview-header", 10, "preview-body");
  QWidget* bar = frame.bar;
  QHBoxLayout* row = frame.row;
  title_ = new QLabel(qstr(base::visible_text(path_.filename().string())), bar);
  title_->setObjectName("preview-title");
  title_->setToolTip(qstr(base::visible_text(path_.string())));
  row->addWidget(title_, 1);
  preview_button_ = surface_icon_button(kit, theme, "preview-mode-preview", "file-text", "Preview", kButton, bar);
  source_button_ = surface_icon_button(kit, theme, "preview-mode-source", "code", "Source", kButton, bar);
  for (QToolButton* b : {preview_button_, source_button_}) {
    b->setCheckable(true);
    // Kinds with a single view, such as images and plain text, get no mode buttons.
    b->setVisible(has_source_view(kind_));
    row->addWidget(b);
  }
  more_ = surface_icon_button(kit, theme, "preview-more", "ellipsis", "More actions", kButton, bar);
  row->addWidget(more_);

  link_notice_ = new QLabel(root_.get());
  link_notice_->setObjectName("preview-link-notice");
  link_notice_->setWordWrap(true);
  link_notice_->setContentsMargins(10, 6, 10, 6);
  QPalette warn = link_notice_->palette();
  warn.setColor(QPalette::WindowText, theme_color(theme, ThemeSlot::Warning));
  link_notice_->setPalette(warn);
  link_notice_->setVisible(false);
  // Between the header's line and the body.
  static_cast<QVBoxLayout*>(root_->layout())->insertWidget(2, link_notice_);

  body_ = frame.body;
  notice_ = surface_notice("", theme, body_);
  notice_->setObjectName("preview-notice");
  body_->addWidget(notice_);
  text_ = new QPlainTextEdit(body_);
  text_->setObjectName("preview-text");
  text_->setReadOnly(true);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // One pixel below the theme's size but not under 11: a theme size of 14 gives 13, and 10 gives
  // 11.
  mono.setPixelSize(std::max(11, theme.font_size - 1));
  text_->setFont(mono);
  body_->addWidget(text_);

  QObject::connect(preview_button_, &QToolButton::clicked, root_.get(), [this] { show_mode(false); });
  QObject::connect(source_button_, &QToolButton::clicked, root_.get(), [this] { show_mode(true); });
  QObject::connect(more_, &QToolButton::clicked, root_.get(), [this] { open_menu(); });
  // With no bytes yet this sets only the buttons. The load comes last because without a background
  // runner it finishes inside this constructor and needs the widgets above.
  show_mode(false);
  load(false);
}

PreviewSurface::~PreviewSurface() {
  *self_ = nullptr;
  if (menu_) delete menu_;
  delete html_;
  html_ = nullptr;
}

QWidget* PreviewSurface::widget() { return root_.get(); }

bool PreviewSurface::shows_file(const std::optional<std::string>& device, const fs::path& path) const {
  return same_device(device, device_) && same_path(path, path_);
}

std::optional<std::string> PreviewSurface::message() const {
  // The notice page also carries the loading text, so that counts as a message here.
  if (body_->currentWidget() != notice_) return std::nullopt;
  return notice_->text().toStdString();
}

std::optional<std::string> PreviewSurface::link_notice() const {
  // `isHidden` reads the widget's own flag, so the answer holds even while the window around it
  // isn't on screen, when `isVisible` would be false.
  if (link_notice_->isHidden()) return std::nullopt;
  return link_notice_->text().toStdString();
}

QMenu* PreviewSurface::menu() const { return menu_; }

// Copying needs bytes that were read, while the other entries depend on the kind, the device and
// the last refusal. A local HTML file still loading can thus be opened in the browser but not
// copied.
PreviewMenuFlags PreviewSurface::menu_flags() const {
  PreviewMenuFlags f;
  f.can_copy_content = text_preview_kind(kind_) && bytes_.has_value();
  f.can_reveal = !device_ && !outside_;
  f.can_open_in_browser = kind_ == FileKind::Html && !device_ && !outside_;
  f.can_open_in_editor = text_preview_kind(kind_) && !outside_;
  return f;
}

// An unforced call during a load does nothing. A forced one starts another read beside the first,
// and the generation number decides which result counts.
void PreviewSurface::load(bool force) {
  if (loading_ && !force) return;
  loading_ = true;
  const std::uint64_t generation = ++generation_;
  // On a reload the old content stays up until the new result arrives.
  if (!bytes_) show_message(core::i18n_translate_owned("Loading…"), {});
  std::weak_ptr<PreviewSurface*> weak = self_;
  // The job captures copies of what it reads, never the surface itself, because the read blocks
  // and may outlast it. Only the step it returns touches the surface.
  auto job = [weak, generation, device = device_, path = path_, kind = kind_, calls = deps_.device_calls,
              project = deps_.project]() -> UiStep {
    PreviewBytes read = read_preview_bytes(device, path, kind, calls, project);
    return [weak, generation, read = std::move(read)]() mutable {
      auto self = weak.lock();
      // If a reload raised the generation from 1 to 2, the first read's result still carries 1 and
      // is dropped here. It leaves `loading_` set, since the second read is still due.
      if (!self || !*self || (*self)->generation_ != generation) return;
      PreviewSurface& s = **self;
      s.loading_ = false;
      s.real_ = std::move(read.real);
      s.outside_ = read.outside;
      if (read.bytes) s.show_bytes(std::move(*read.bytes));
      else s.show_message(read.message, read.detail);
    };
  };
  // Without a runner, the read and its UI step run here one after the other, blocking the caller.
  if (deps_.background) deps_.background(std::move(job));
  else job()();
}

// Any text but the loading one also drops the bytes, which keeps a later `show_mode` from
// replacing the message with a stale page.
void PreviewSurface::show_message(const std::string& text, const std::string& detail) {
  if (text != core::i18n_translate("Loading…")) bytes_.reset();
  set_surface_notice_text(notice_, detail.empty() ? text : text + "\n" + base::visible_text(detail));
  body_->setCurrentWidget(notice_);
}

// Stores the bytes, then fills the widget for the kind, creating it on first use and reusing it on
// reloads. A branch that fails shows its message and returns, so the closing `show_mode` doesn't
// cover that message.
void PreviewSurface::show_bytes(std::string bytes) {
  bytes_ = std::move(bytes);
  link_notice_->setVisible(false);
  const QByteArray data = QByteArray::fromStdString(*bytes_);
  // Filled for rendered kinds too, so switching to source needs no second read. Invalid UTF-8
  // shows as replacement characters.
  if (text_preview_kind(kind_)) text_->setPlainText(QString::fromUtf8(data));
  switch (kind_) {
    case FileKind::Markdown: {
      if (!markdown_) {
        markdown_ = new QTextBrowser(body_);
        markdown_->setObjectName("preview-markdown");
        // Keeps the browser from following links itself; clicks still arrive through
        // `anchorClicked` and go to `link_clicked`.
        markdown_->setOpenLinks(false);
        markdown_->setOpenExternalLinks(false);
        markdown_->setFrameShape(QFrame::NoFrame);
        markdown_->document()->setDocumentMargin(16);
        QObject::connect(markdown_, &QTextBrowser::anchorClicked, root_.get(),
                         [this](const QUrl& url) { link_clicked(url); });
        body_->addWidget(markdown_);
      }
      fill_markdown_document(*markdown_->document(), *bytes_);
      break;
    }
    case FileKind::Image:
    case FileKind::Svg: {
      if (!image_) {
        image_ = new ImageCanvas(body_);
        image_->setObjectName("preview-image");
        body_->addWidget(image_);
      }
      // An SVG is drawn from the result of `svg_without_outside_images`, while the source view,
      // copying and downloading use the bytes as read.
      const bool drawn = kind_ == FileKind::Svg ? image_->set_svg(svg_without_outside_images(data))
                                                : image_->set_image(data);
      if (!drawn) {
        show_message(core::i18n_translate_owned("Could not read file"), {});
        return;
      }
      break;
    }
    case FileKind::Pdf: {
      auto engine = load_pdf_engine();
      if (!engine.ok()) {
        show_message(core::i18n_translate_fmt("Could not show the PDF: {err}", {{"err", engine.error().full()}}), {});
        return;
      }
      if (!pdf_) {
        // A document read later than the call that started it.
        pdf_ = (*engine)->pdf_view(body_, [this] {
          // The check on `bytes_` leaves a message already on show in place, since showing it
          // cleared them.
          if (kind_ == FileKind::Pdf && bytes_) show_message(core::i18n_translate_owned("Could not read file"), {});
        });
        pdf_->setObjectName("preview-pdf");
        body_->addWidget(pdf_);
      }
      if (!(*engine)->show_pdf(pdf_, data)) {
        show_message(core::i18n_translate_owned("Could not read file"), {});
        return;
      }
      break;
    }
    case FileKind::Html: {
      // Another device's page shows from a private copy here, this
      // computer's from where it really is.
      fs::path page = real_.empty() ? path_ : real_;
      if (device_) {
        page = preview_cache_path(deps_.cache_dir, *device_, path_, "html");
        // An empty cache folder is caught before the write is tried. Mode 0600 lets only the owner
        // read and write the copy.
        if (deps_.cache_dir.empty() || !base::write_file_atomic(page, *bytes_, 0600).ok()) {
          show_message(core::i18n_translate_owned("Could not read file"), {});
          return;
        }
      }
      if (!html_) {
        std::weak_ptr<PreviewSurface*> weak = self_;
        auto on_link = [weak](const std::string& url) {
          auto self = weak.lock();
          if (self && *self) (*self)->link_clicked(QUrl(QString::fromStdString(url), QUrl::StrictMode));
        };
        auto made = PagePreview::create(body_, page, std::move(on_link));
        if (!made.ok()) {
          show_message(core::i18n_translate_fmt("Could not create a web view: {err}", {{"err", made.error().full()}}),
                       {});
          return;
        }
        // Ownership passes from the smart pointer to a plain one, which the destructor deletes.
        html_ = made.value().release();
        html_->setObjectName("preview-html");
        body_->addWidget(html_);
      } else {
        (void)html_->show_file(page);
      }
      break;
    }
    // The text widget was already filled above, so text and tables need nothing more. A binary
    // file doesn't get here, as the read refuses that kind without bytes.
    case FileKind::Text:
    case FileKind::Table:
    case FileKind::Binary:
      break;
  }
  // Passing the current mode back keeps the source view open across a reload.
  show_mode(source_);
}

// The result may be null before the first successful load, since these widgets are made on demand;
// `show_mode` checks for that.
QWidget* PreviewSurface::rendered_widget() {
  switch (kind_) {
    case FileKind::Markdown: return markdown_;
    case FileKind::Image:
    case FileKind::Svg: return image_;
    case FileKind::Pdf: return pdf_;
    case FileKind::Html: return html_;
    default: return text_;
  }
}

void PreviewSurface::show_mode(bool source) {
  // Asking for source on a kind without a source view falls back to the preview. The choice is
  // kept even when no bytes are there, and `show_bytes` applies it later.
  source_ = source && has_source_view(kind_);
  preview_button_->setChecked(!source_);
  source_button_->setChecked(source_);
  if (!bytes_) return;
  QWidget* shown = source_ ? text_ : rendered_widget();
  if (shown) body_->setCurrentWidget(shown);
}

void PreviewSurface::open_menu() {
  if (menu_) menu_->close();
  PreviewMenuActions a;
  std::weak_ptr<PreviewSurface*> weak = self_;
  // Wraps an action so that it runs only if the surface still exists. Taking a plain function
  // pointer means the actions below can't capture `this` and must use the reference they are
  // given.
  auto run = [weak](void (*act)(PreviewSurface&)) {
    return [weak, act] {
      auto self = weak.lock();
      if (self && *self) act(**self);
    };
  };
  a.copy_content = run([](PreviewSurface& s) { s.copy_content(); });
  a.copy_path = run([](PreviewSurface& s) {
    QApplication::clipboard()->setText(QString::fromStdString(s.path_.string()));
  });
  a.download = run([](PreviewSurface& s) { s.download(); });
  a.reveal = run([](PreviewSurface& s) {
    if (!s.device_ && s.deps_.reveal) s.deps_.reveal(s.path_);
  });
  a.open_in_browser = run([](PreviewSurface& s) {
    if (!s.device_ && s.deps_.open_in_browser) s.deps_.open_in_browser(s.path_);
  });
  a.open_in_editor = run([](PreviewSurface& s) {
    if (s.events_) s.events_(OpenInEditorRequest{s.path_, s.device_});
  });
  a.open_default = run([](PreviewSurface& s) {
    if (!s.device_ && s.deps_.open_default) s.deps_.open_default(s.path_);
  });
  // Forced, so choosing it during a load starts afresh instead of being ignored.
  a.reload = run([](PreviewSurface& s) { s.load(true); });
  menu_ = new QMenu(root_.get());
  menu_->setObjectName("preview-actions-menu");
  menu_->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(menu_, &QObject::destroyed, root_.get(), [this] { menu_ = nullptr; });
  // The flags are read once as the menu opens, so a load that ends while it is open doesn't change
  // its entries.
  fill_surface_menu(menu_, preview_actions_menu(menu_flags(), std::move(a)), kit_, theme_);
  // Lines up the right edges below the button: a 26 pixel button and a 200 pixel menu give an x of
  // -174 from the button's left.
  menu_->popup(more_->mapToGlobal(QPoint(more_->width() - menu_->sizeHint().width(), more_->height())));
}

void PreviewSurface::copy_content() {
  // Copies the text as read, so a Markdown file gives its markup, not the rendered words.
  if (bytes_ && text_preview_kind(kind_)) QApplication::clipboard()->setText(QString::fromUtf8(bytes_->data(),
                                                                                              static_cast<int>(bytes_->size())));
}

void PreviewSurface::download() {
  if (!bytes_ || !deps_.save_path) return;
  // The bytes in memory are what gets saved, so the result matches the last load even if the file
  // has changed since. A cancelled dialog gives no target and ends the download.
  const auto target = deps_.save_path(path_.filename().string());
  if (!target) return;
  auto written = base::write_file_atomic(*target, *bytes_, 0600);
  if (!written.ok())
    show_message(core::i18n_translate_fmt("Could not save file: {err}", {{"err", written.error().full()}}), {});
}

// Web addresses go to the host as they are. Other links are followed only for files of this
// computer, and one with no path, such as "#top", does nothing.
void PreviewSurface::link_clicked(const QUrl& url) {
  const std::string text = url.toString().toStdString();
  if (is_web_url(text)) {
    if (events_) events_(OpenUrlRequest{text});
    return;
  }
  // A relative link (Markdown) or a file address (HTML) of this computer.
  if (device_ || url.path().isEmpty()) return;
  fs::path target;
  if (url.scheme().isEmpty()) {
    // From /p/docs/a.md the link "../b.md" gives /p/b.md. This works on the text alone, without
    // the disk, and a link path starting with "/" replaces the folder altogether, so the check
    // against `bound` has to follow.
    target = (path_.parent_path() / url.path().toStdString()).lexically_normal();
  } else if (url.isLocalFile() && url.host().isEmpty()) {
    target = fs::path(url.toLocalFile().toStdString()).lexically_normal();
  } else {
    return;
  }
  // A file of the project links into the project, any other into its own
  // folder. Where the link really leads is looked up off the UI thread.
  const bool in_project = deps_.project && path_inside(*deps_.project, path_);
  const fs::path bound = in_project ? *deps_.project : path_.parent_path();
  std::weak_ptr<PreviewSurface*> weak = self_;
  auto job = [weak, target, bound]() -> UiStep {
    const bool inside = really_inside(bound, target);
    return [weak, target, inside] {
      auto self = weak.lock();
      if (!self || !*self) return;
      PreviewSurface& s = **self;
      if (!inside) return s.show_link_notice(target);
      // A good link clears the notice left by an earlier refused one. The request carries the path
      // as the link wrote it, normalised but with symbolic links unresolved.
      s.link_notice_->setVisible(false);
      if (s.events_) s.events_(OpenFileRequest{target});
    };
  };
  if (deps_.background) deps_.background(std::move(job));
  else job()();
}

// Uses its own label above the body, so the page with the link stays readable and its bytes are
// kept.
void PreviewSurface::show_link_notice(const fs::path& target) {
  link_notice_->setText(qstr(core::i18n_translate_fmt("{target} leads outside the project and was not opened",
                                                      {{"target", base::visible_text(target.string())}})));
  link_notice_->setVisible(true);
}

}  // namespace mirvane::desktop
