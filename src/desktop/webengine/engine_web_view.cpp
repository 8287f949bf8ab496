/*
 * Shows one card page and carries the texts it posts to a C++ handler. A text leaves the page's
 * script world as a DOM event, is dropped in the isolated world unless the user has just acted,
 * and goes on over the web channel to PageBridge and on_message_. make_page_view does what can
 * fail, the address and the channel script, before it creates the widget; build() then wires page,
 * channel and scripts ahead of the first load.
 */
#include "desktop/webengine/engine_views.h"

#include "desktop/webengine/web_page.h"
#include "desktop/webengine/web_settings.h"

#include <QFile>
#include <QVBoxLayout>
#include <QWebChannel>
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
  // Runs before the page's own scripts, so window.ipc is already there, and fixed, when they
  // start.
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Frames inside the page get none of these scripts, so they have no window.ipc and no bridge.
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

// A card page's view: the QWebEngineView, its page and their profile.
class EngineWebView final : public WebView {
 public:
  // Only stores the handler. view_ and page_ stay null until build() runs, and load() uses page_
  // without a test, so build() has to come first.
  EngineWebView(QWidget* parent, MessageHandler on_message) : WebView(parent), on_message_(std::move(on_message)) {}
  ~EngineWebView() override;

  base::Status load(const std::string& url) override;

  // Builds the view at `start` with the channel's script `channel_source`.
  void build(const QUrl& start, const QString& channel_source);

 private:
  QWebEngineView* view_ = nullptr;
  WebPage* page_ = nullptr;
  MessageHandler on_message_;
};

}  // namespace

WebView* make_page_view(QWidget* parent, const std::string& url, WebView::MessageHandler on_message,
                        std::string& error) {
  auto start = page_url(url);
  if (!start.ok()) {
    error = start.error().chain().front();
    return nullptr;
  }
  // A Qt resource path: the script comes from the Qt WebChannel library, not from a file on disk.
  QFile channel_js(":/qtwebchannel/qwebchannel.js");
  if (!channel_js.open(QIODevice::ReadOnly)) {
    error = "the web channel script is missing";
    return nullptr;
  }
  auto* view = new EngineWebView(parent, std::move(on_message));
  view->build(*start, QString::fromUtf8(channel_js.readAll()));
  return view;
}

void EngineWebView::build(const QUrl& start, const QString& channel_source) {
  QWebEngineProfile* profile = private_web_profile(this, false);

  page_ = new WebPage(profile, this);
  // The channel belongs to the page and the bridge to the channel, so both go when the destructor
  // deletes the page, while the `this` captured below still exists.
  auto* channel = new QWebChannel(page_);
  channel->registerObject("bridge", new PageBridge(
                                        [this](const QString& text) {
                                          if (on_message_) on_message_(text.toStdString());
                                        },
                                        channel));
  // Puts the channel's transport in the isolated world alone. Page scripts share the DOM with that
  // world but not its variables, so they cannot call the bridge directly and skip the check for
  // user activity.
  page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  QWebEngineScriptCollection& scripts = page_->scripts();
  scripts.insert(script("mirvane-ipc", kPageShim, QWebEngineScript::MainWorld));
  // The bridge script calls the QWebChannel constructor as soon as it runs, so this source has to
  // be in the same world and come before it.
  scripts.insert(script("mirvane-channel", channel_source, QWebEngineScript::ApplicationWorld));
  scripts.insert(script("mirvane-bridge", kIsolatedBridge, QWebEngineScript::ApplicationWorld));

  view_ = new QWebEngineView(this);
  view_->setObjectName("web-view");
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setPage(page_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  // Comes before the load because WebPage refuses every top-frame navigation while no address is
  // allowed.
  page_->allow_only(start);
  page_->load(start);
}

EngineWebView::~EngineWebView() {
  // A text that still arrives while the view and page are torn down finds no handler and is
  // dropped.
  on_message_ = nullptr;
  // The page goes before its profile, the view before its page.
  delete view_;
  view_ = nullptr;
  delete page_;
  page_ = nullptr;
}

base::Status EngineWebView::load(const std::string& url) {
  auto target = page_url(url);
  if (!target.ok()) return std::move(target).error();
  // A refused address has already returned, leaving the page and its rule as they were. From here
  // on the new address passes and the old one no longer does.
  page_->allow_only(*target);
  page_->load(*target);
  return {};
}

}  // namespace mirvane::desktop
