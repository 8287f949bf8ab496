/*
 * Builds a locked-down web view whose page can reach the program only by posting text. A posted
 * text leaves the page's world as a DOM event, is picked up by a script in an isolated world,
 * crosses the web channel to a PageBridge and ends in on_message_. create() checks everything that
 * can fail first, then makes the profile, page, channel, scripts and view, and starts loading
 * last. Both create() and load() pass the address to allow_only() before navigating to it.
 */
#include "desktop/webview/web_view.h"

#include "desktop/webview/web_page.h"
#include "desktop/webview/web_settings.h"

#include <QApplication>
#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace mirvane::desktop {

namespace {

// The event that carries a posted text from the page's world to ours.
#define MIRVANE_IPC_EVENT "mirvane-ipc-message"

// Page world: `window.ipc.postMessage(text)` hands the text on as a DOM
// event; the page never sees the channel.
constexpr char kPageShim[] =
    "(function(){var d=document,E=CustomEvent;"
    "var ipc=Object.freeze({postMessage:function(t){"
    "d.dispatchEvent(new E(\"" MIRVANE_IPC_EVENT "\",{detail:String(t)}));}});"
    "try{Object.defineProperty(window,\"ipc\",{value:ipc,writable:false,configurable:false});}"
    "catch(e){}})();";

// Isolated world: forwards a text over the channel only while the user has
// just clicked or typed in the page.
constexpr char kIsolatedBridge[] =
    "(function(){var bridge=null,waiting=[];"
    "new QWebChannel(qt.webChannelTransport,function(c){bridge=c.objects.bridge;"
    "waiting.forEach(function(t){bridge.post(t);});waiting=[];});"
    "document.addEventListener(\"" MIRVANE_IPC_EVENT "\",function(e){"
    "var a=navigator.userActivation;if(!a||!a.isActive)return;"
    "var t=e.detail;if(typeof t!==\"string\")return;"
    "if(bridge)bridge.post(t);else waiting.push(t);},true);})();";

#undef MIRVANE_IPC_EVENT

QWebEngineScript script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(source);
  s.setWorldId(world);
  // Document creation comes before the page's own scripts, so window.ipc and the listener are in
  // place when those first run.
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Frames inside the page get neither window.ipc nor the bridge.
  s.setRunsOnSubFrames(false);
  return s;
}

base::Result<QUrl> page_url(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  const QString scheme = url.scheme();
  if (!url.isValid() || (scheme != "file" && scheme != "https" && scheme != "http"))
    return base::Error("not a page address: " + text);
  return url;
}


}  // namespace

WebView::WebView(QWidget* parent, MessageHandler on_message) : QWidget(parent), on_message_(std::move(on_message)) {}

base::Result<std::unique_ptr<WebView>> WebView::create(QWidget* parent, const std::string& url,
                                                       MessageHandler on_message) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return base::Error("no application window");
  auto start = page_url(url);
  if (!start.ok()) return std::move(start).error();
  QFile channel_js(":/qtwebchannel/qwebchannel.js");
  if (!channel_js.open(QIODevice::ReadOnly)) return base::Error("the web channel script is missing");
  const QString channel_source = QString::fromUtf8(channel_js.readAll());

  // The widget has both this pointer and a Qt parent. Deleting it through the pointer detaches it
  // from the parent, so the pointer must be released before the parent is destroyed.
  std::unique_ptr<WebView> self(new WebView(parent, std::move(on_message)));
  // No storage name: off the record, nothing kept on disk.
  auto* profile = new QWebEngineProfile(self.get());
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setSpellCheckEnabled(false);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, self.get(),
                   [](QWebEngineDownloadRequest* download) { download->cancel(); });
  lock_down_web_settings(profile->settings(), false);

  self->page_ = new WebPage(profile, self.get());
  auto* channel = new QWebChannel(self->page_);
  // The lambda needs a plain pointer because `self` is moved out on return; the object itself
  // stays where it is.
  WebView* raw = self.get();
  // The name must match `c.objects.bridge` in the isolated script.
  channel->registerObject("bridge", new PageBridge(
                                        [raw](const QString& text) {
                                          if (raw->on_message_) raw->on_message_(text.toStdString());
                                        },
                                        channel));
  // The channel's transport exists only in this world, so scripts of the page, which run in the
  // main world, cannot find it.
  self->page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  QWebEngineScriptCollection& scripts = self->page_->scripts();
  scripts.insert(script("mirvane-ipc", kPageShim, QWebEngineScript::MainWorld));
  // Defines QWebChannel, which the bridge script uses as soon as it runs, so it goes in first and
  // into the same world.
  scripts.insert(script("mirvane-channel", channel_source, QWebEngineScript::ApplicationWorld));
  scripts.insert(script("mirvane-bridge", kIsolatedBridge, QWebEngineScript::ApplicationWorld));

  self->view_ = new QWebEngineView(self.get());
  self->view_->setObjectName("web-view");
  self->view_->setContextMenuPolicy(Qt::NoContextMenu);
  self->view_->setPage(self->page_);
  auto* layout = new QVBoxLayout(self.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(self->view_);

  self->page_->allow_only(*start);
  // Loading goes on after this returns, so a successful result does not mean that the page has
  // arrived.
  self->page_->load(*start);
  return self;
}

WebView::~WebView() {
  // Cleared first, so a text that arrives during the teardown finds no handler and is dropped.
  on_message_ = nullptr;
  // The page goes before its profile, the view before its page.
  delete view_;
  // Qt would otherwise delete the children in the order they were made, with the profile ahead of
  // the page that uses it.
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
}

// A refused address returns before the page is touched, so the current page and its allowed
// address stay as they were.
base::Status WebView::load(const std::string& url) {
  auto target = page_url(url);
  if (!target.ok()) return std::move(target).error();
  page_->allow_only(*target);
  page_->load(*target);
  return {};
}

}  // namespace mirvane::desktop
