#include "desktop/shell/approvals.h"

#include "base/codec/codec.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "core/links/control_socket/window_listener.h"
#include "core/model/i18n/i18n.h"
#include "core/model/process_flags.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <vector>

namespace mirvane::desktop {

namespace {

constexpr int kPollMs = 50;
constexpr char kDeclined[] = "the person declined";
constexpr char kNoWindowOpen[] = "no Mirvane window is open to ask the person";

QString tr_q(std::string_view key) { return QString::fromStdString(core::i18n_translate_owned(key)); }

std::string file_of_local(const std::string& local) {
  return std::filesystem::path(local).filename().string();
}

std::string file_of_remote(const std::string& remote) {
  auto slash = remote.rfind('/');
  return slash == std::string::npos ? remote : remote.substr(slash + 1);
}

// The longest the arguments of a call are shown (bytes, cut at a
// character).
constexpr size_t kArgumentsShown = 400;

// The first `limit` bytes (whole characters) of `text`; a longer text ends
// with how many characters are not shown, so that nothing the call carries
// can pass for being all of it.
std::string cut_text(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = 0, left = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = base::utf8_decode_at(text, i, c);
    const size_t next = i + (n ? n : 1);
    if (next > limit || left > 0) {
      ++left;
    } else {
      end = next;
    }
    i = next;
  }
  text.resize(end);
  return text + "\u2026 " +
         core::i18n_translate_fmt("({count} more characters not shown)", {{"count", std::to_string(left)}});
}

std::string json_text(const base::codec::Value& v) {
  auto text = base::codec::to_json(v);
  return text.ok() ? text.value() : std::string();
}

// What a call acts on: each of its parameters that names an object, as
// "name value" (the thread of a record given whole by its id), joined by
// ", "; an `id` is named by the method's family ("threads.patch" {"id": 8}:
// "thread 8"). None when no parameter names one.
std::optional<std::string> call_object(std::string_view method, const base::codec::Value& params) {
  if (!params.is_object()) return std::nullopt;
  static constexpr const char* kNames[] = {"id", "bot_id", "thread", "record", "path", "machine", "device", "target"};
  std::string out;
  for (const char* name : kNames) {
    const base::codec::Value* v = params.find(name);
    if (!v || v->is_null()) continue;
    const base::codec::Value* named = v;
    if (std::string_view(name) == "record" && v->is_object()) named = v->find("thread");
    if (named && named->is_object() && named->find("id")) named = named->find("id");
    if (!named) named = v;
    std::string noun = name;
    if (noun == "id" && method.find('.') != std::string_view::npos) {
      noun = method.substr(0, method.find('.'));
      if (noun.size() > 1 && noun.back() == 's') noun.pop_back();
    }
    if (!out.empty()) out += ", ";
    out += noun + " " + (named->is_string() ? named->as_string() : json_text(*named));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The gate's question as a sentence: its first letter upper-cased, a full
// stop at its end.
std::string as_sentence(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (!text.empty() && text.back() != '.' && text.back() != '?') text += '.';
  return text;
}

struct Button {
  std::string label;
  QMessageBox::ButtonRole role;
  std::string name;
};

QWidget* prompt_window() {
  // A window hidden while it was active (the desktop quitting) asks no one.
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isWindow() && w->isVisible() && !qobject_cast<QMessageBox*>(w)) return w;
  return nullptr;
}

}  // namespace

PromptText approval_prompt_text(const core::WindowRequest& r) {
  const auto& c = r.action;
  if (r.kind == core::WindowRequest::Kind::approve_automation) {
    const std::string label = base::visible_text(c.text("label")), target = base::visible_text(c.text("target")),
                      tool = base::visible_text(c.text("tool"));
    if (c.text("kind") == "browser_site")
      return {core::i18n_translate_fmt("Allow browser access to {target}?", {{"target", label}}),
              core::i18n_translate_fmt(
                  "An agent wants to run `{tool}` on {target} in your Chrome browser.",
                  {{"tool", tool}, {"target", target}})};
    return {core::i18n_translate_fmt("Allow Computer Use in {target}?", {{"target", label}}),
            core::i18n_translate_fmt("An agent wants to run `{tool}` in {target} on this Mac.",
                                     {{"tool", tool}, {"target", label}})};
  }
  if (c.cmd == "call") {
    const std::string method = base::visible_text(c.text("method"));
    const base::codec::Value* params = c.fields.find("params");
    const base::codec::Value none = base::codec::Value::object();
    const base::codec::Value& args = params ? *params : none;
    std::string detail = core::i18n_translate_fmt("Method: {method}", {{"method", method}});
    if (auto object = call_object(c.text("method"), args))
      detail += "\n" + core::i18n_translate_fmt("Object: {object}", {{"object", base::visible_text(*object)}});
    detail += "\n" + core::i18n_translate_fmt(
                         "Arguments: {arguments}",
                         {{"arguments", cut_text(base::visible_json(json_text(args)), kArgumentsShown)}});
    return {base::visible_text(as_sentence(r.reason)), detail};
  }
  const std::string local = base::visible_text(c.text("local")), remote = base::visible_text(c.text("remote"));
  if (c.cmd == "send")
    return {core::i18n_translate_fmt("Send \u201c{file}\u201d to {device}?",
                                     {{"file", file_of_local(local)}, {"device", r.device}}),
            core::i18n_translate_fmt("An agent asks to copy {local} to {remote} on {device}.",
                                     {{"local", local}, {"remote", remote}, {"device", r.device}})};
  return {core::i18n_translate_fmt("Fetch \u201c{file}\u201d from {device}?",
                                   {{"file", file_of_remote(remote)}, {"device", r.device}}),
          core::i18n_translate_fmt("An agent asks to copy {remote} on {device} to {local}.",
                                   {{"remote", remote}, {"device", r.device}, {"local", local}})};
}

WindowRequestPump::WindowRequestPump(std::shared_ptr<core::WindowRequests> requests,
                                     std::shared_ptr<Hub> hub, std::function<void()> show,
                                     QObject* parent)
    : QObject(parent), requests_(std::move(requests)), hub_(std::move(hub)), show_(std::move(show)) {
  subscription_ = hub_->threads_removed.connect([this](const std::vector<uint64_t>& gone) {
    for (uint64_t id : gone)
      std::erase_if(always_allowed_, [id](const AllowKey& k) { return std::get<0>(k) == id; });
  });
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, &WindowRequestPump::drain);
  timer_->start(kPollMs);
}

WindowRequestPump::~WindowRequestPump() { hub_->threads_removed.disconnect(subscription_); }

void WindowRequestPump::drain() {
  while (auto r = requests_->pop(std::chrono::milliseconds(0))) {
    switch (r->kind) {
      case core::WindowRequest::Kind::show:
        show_();
        break;
      case core::WindowRequest::Kind::close:
        // The service keeps running; only this desktop ends.
        core::window_listener_stop();
        core::mark_app_quitting();
        QApplication::quit();
        return;
      default:
        ask(std::move(*r));
    }
  }
}

void WindowRequestPump::ask(core::WindowRequest r) {
  auto reply = r.reply;
  const bool automation = r.kind == core::WindowRequest::Kind::approve_automation;
  PromptText text = approval_prompt_text(r);
  std::vector<Button> buttons;
  std::optional<AllowKey> thread_key;
  if (automation) {
    buttons = {{"Allow once", QMessageBox::AcceptRole, "approval_allow_once"},
               {"Allow for session", QMessageBox::ActionRole, "approval_allow_session"},
               {"Always allow", QMessageBox::ActionRole, "approval_allow_always"},
               {"Deny", QMessageBox::RejectRole, "approval_deny"}};
  } else {
    // Only a thread the mirror holds gets the thread button.
    if (r.thread) {
      for (const auto& t : hub_->threads()) {
        if (t.id != *r.thread) continue;
        text.detail += "\n" + core::i18n_translate_fmt("Thread: {title}", {{"title", base::visible_text(t.title)}});
        // A transfer is remembered for its device, direction and both
        // paths; a call for its method, the objects it names and the
        // gate's question (what kind of question it is), and one that
        // names no object is asked every time.
        AllowKey key{t.id, r.device, r.action.cmd, r.action.text("local") + "\n" + r.action.text("remote")};
        if (r.action.cmd == "call") {
          const base::codec::Value* params = r.action.fields.find("params");
          auto object = params ? call_object(r.action.text("method"), *params) : std::nullopt;
          if (!object) break;
          std::get<2>(key) = "call " + r.action.text("method") + "\n" + r.reason;
          std::get<3>(key) = *object;
        }
        if (always_allowed_.count(key)) {
          if (reply) reply->send(std::string("allow"));
          return;
        }
        thread_key = key;
      }
    }
    buttons.push_back({"Allow", QMessageBox::AcceptRole, "approval_allow"});
    if (thread_key)
      buttons.push_back({r.action.cmd == "call" ? "Always allow this in this thread" : "Always allow in this thread",
                         QMessageBox::ActionRole, "approval_allow_thread"});
    buttons.push_back({"Deny", QMessageBox::RejectRole, "approval_deny"});
  }
  QWidget* window = prompt_window();
  if (!window) {
    if (reply) reply->send(base::Error(kNoWindowOpen));
    return;
  }
  window->raise();
  window->activateWindow();
  auto* box = new QMessageBox(QMessageBox::Information, tr_q("Mirvane"),
                              QString::fromStdString(text.message), QMessageBox::NoButton, window);
  box->setObjectName("approval_prompt");
  box->setInformativeText(QString::fromStdString(text.detail));
  // What agents name is text, never markup that could draw another
  // question over the real one.
  box->setTextFormat(Qt::PlainText);
  for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> made;
  for (const auto& b : buttons) {
    QPushButton* button = box->addButton(tr_q(b.label), b.role);
    button->setObjectName(QString::fromStdString(b.name));
    made.push_back(button);
  }
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  const size_t deny = made.size() - 1;
  connect(box, &QMessageBox::finished, this, [this, box, made, deny, reply, automation, thread_key] {
    std::optional<size_t> chosen;
    for (size_t i = 0; i < made.size(); ++i)
      if (box->clickedButton() == made[i]) chosen = i;
    if (!reply) return;
    if (!chosen || *chosen == deny) {
      reply->send(base::Error(kDeclined));
      return;
    }
    if (automation) {
      static constexpr const char* kAnswers[] = {"allow", "allow_session", "allow_always"};
      reply->send(std::string(kAnswers[*chosen]));
      return;
    }
    if (*chosen == 1 && thread_key) always_allowed_.insert(*thread_key);
    reply->send(std::string("allow"));
  });
  box->open();
}

}  // namespace mirvane::desktop
