#include "desktop/webview/web_engine.h"

#include "core/links/service/program_module.h"

#include <QApplication>
#include <QOpenGLContext>

#include <atomic>

// Qt's own setter of the context every GL context shares with (QtGui
// exports it for Qt's modules; QGuiApplication makes the context with it
// at start when Qt::AA_ShareOpenGLContexts is set).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace mirvane::desktop {

namespace {

// Makes the shared GL context Chromium draws through, unless there is one.
// Without GL (offscreen, software-only displays) it makes none, and the
// pages draw in software. Kept until the process ends, as the one Qt makes
// at start would be.
void share_gl_contexts() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext;
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) {
    delete context;
    return;
  }
  qt_gl_set_global_share_context(context);
}

}  // namespace

base::Result<const WebEngine*> load_web_engine() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return base::Error("no application window");
  static std::atomic<const WebEngine*> loaded{nullptr};
  // Before the load: Qt WebEngine looks for the shared context as its
  // library starts.
  if (!loaded.load(std::memory_order_acquire)) share_gl_contexts();
  return core::load_program_table(loaded, core::kWebModuleName, "the web module is missing: {path}", kWebEngineEntry);
}

base::Result<std::unique_ptr<WebView>> WebView::create(QWidget* parent, const std::string& url,
                                                       MessageHandler on_message) {
  MIRVANE_TRY(engine, load_web_engine());
  std::string error;
  std::unique_ptr<WebView> view(engine->page_view(parent, url, std::move(on_message), error));
  if (!view) return base::Error(error);
  return view;
}

base::Result<std::unique_ptr<BrowserView>> BrowserView::create(QWidget* parent) {
  MIRVANE_TRY(engine, load_web_engine());
  std::string error;
  std::unique_ptr<BrowserView> view(engine->browser_view(parent, error));
  if (!view) return base::Error(error);
  return view;
}

base::Result<std::unique_ptr<PagePreview>> PagePreview::create(QWidget* parent, const std::filesystem::path& file,
                                                              LinkHandler on_link) {
  if (!file.is_absolute()) return base::Error("not an absolute path: " + file.string());
  MIRVANE_TRY(engine, load_web_engine());
  std::string error;
  std::unique_ptr<PagePreview> view(engine->page_preview(parent, file, std::move(on_link), error));
  if (!view) return base::Error(error);
  return view;
}

}  // namespace mirvane::desktop
