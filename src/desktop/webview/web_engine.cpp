#include "desktop/webview/web_engine.h"

#include "core/links/service/program_module.h"
#include "core/model/i18n/i18n.h"
#include "platform/process.h"
#include "platform/superuser.h"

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
// Without GL (offscreen, software-only displays, or GL turned off in the X
// platform) it makes none and returns false. Kept until the process ends,
// as the one Qt makes at start would be.
bool share_gl_contexts() {
  // One Qt made without GL behind it exists, and is not valid.
  if (QOpenGLContext* shared = QOpenGLContext::globalShareContext()) return shared->isValid();
  auto* context = new QOpenGLContext;
  context->setFormat(QSurfaceFormat::defaultFormat());
  if (!context->create()) {
    delete context;
    return false;
  }
  qt_gl_set_global_share_context(context);
  return true;
}

// Adds `flag` to the flags Chromium reads as it starts, unless it is there.
void add_chromium_flag(const std::string& flag) {
  std::string flags = platform::get_env("QTWEBENGINE_CHROMIUM_FLAGS").value_or("");
  if ((" " + flags + " ").find(" " + flag + " ") != std::string::npos) return;
  platform::set_env("QTWEBENGINE_CHROMIUM_FLAGS", flags.empty() ? flag : flags + " " + flag);
}

// Without GL the pages are drawn in software, by Qt Quick and by Chromium:
// a view that asked the window for GL would crash at its first frame.
void draw_pages_in_software() {
  if (!platform::get_env("QT_QUICK_BACKEND")) platform::set_env("QT_QUICK_BACKEND", "software");
  add_chromium_flag("--disable-gpu");
}

// Chromium's sandbox cannot run as root, and Chromium then ends the whole
// process at its first page. Unless the user turned the sandbox off
// (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox in the engine's flags), no
// page is shown as root, and the view says why.
bool sandbox_cannot_run() {
  if (!platform::running_as_superuser()) return false;
  if (auto off = platform::get_env("QTWEBENGINE_DISABLE_SANDBOX"); off && !off->empty()) return false;
  const std::string flags = " " + platform::get_env("QTWEBENGINE_CHROMIUM_FLAGS").value_or("") + " ";
  return flags.find(" --no-sandbox ") == std::string::npos;
}

}  // namespace

base::Result<const WebEngine*> load_web_engine() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return base::Error("no application window");
  static std::atomic<const WebEngine*> loaded{nullptr};
  if (!loaded.load(std::memory_order_acquire)) {
    if (sandbox_cannot_run())
      return base::Error(core::i18n_translate_owned(
          "web pages cannot be shown while Mirvane runs as root: the web engine's sandbox does not "
          "run as root (set QTWEBENGINE_DISABLE_SANDBOX=1 to show them without it)"));
    // Before the load: Qt WebEngine looks for the shared context as its
    // library starts.
    if (!share_gl_contexts()) draw_pages_in_software();
  }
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
