/*
 * Key events that reach the application filter are turned into actions in three steps: the press
 * becomes a list of combinations, a walk from the focus outward finds a binding whose context
 * applies, and a second walk finds the handler. What a widget declares is stored on the widget
 * itself, as a dynamic property and a child object, so both walks simply follow the parents. The
 * order of the binding list decides which of two equal bindings wins. The same list supplies the
 * key texts that replace the glyph hints in labels.
 */
#include "desktop/actions/key_dispatcher.h"

#include "base/diag.h"
#include "desktop/actions/key_combination.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <array>

namespace mirvane::desktop {

namespace {

constexpr const char* kContextProperty = "mirvaneKeyContext";

// The actions one widget answers; a child of the widget, so it goes with it.
class ActionHandlers : public QObject {
  Q_OBJECT
 public:
  // With the widget as its parent the object is deleted along with it, and handlers_of can find it
  // as a direct child.
  explicit ActionHandlers(QWidget* owner) : QObject(owner) {}
  std::map<std::string, std::function<void()>, std::less<>> handlers;
  std::function<bool(const QKeyEvent&)> claims;
  // The contexts around the claiming widget whose bindings still apply to
  // what it claims.
  std::vector<std::string> kept_contexts;
};

// Looks at direct children only; a deeper search would return the handlers of a nested widget as
// if they were this one's. Null when the widget has declared none.
ActionHandlers* handlers_of(const QWidget* w) {
  return w->findChild<ActionHandlers*>(QString(), Qt::FindDirectChildrenOnly);
}

// A widget without the property gives an empty string, which action_for passes over.
std::string context_of(const QWidget* w) {
  const QVariant v = w->property(kContextProperty);
  return v.isValid() ? v.toString().toStdString() : std::string();
}

// The pointer leads into the widget's map and holds only until that entry is replaced or the
// widget goes, so dispatch copies the function before it calls it.
const std::function<void()>* widget_handler(const QWidget* from, std::string_view action) {
  for (const QWidget* w = from; w; w = w->parentWidget())
    if (auto* h = handlers_of(w)) {
      auto it = h->handlers.find(action);
      if (it != h->handlers.end()) return &it->second;
    }
  return nullptr;
}

constexpr std::array<std::string_view, 4> kGlyphs = {"\u2303", "\u2325", "\u21e7", "\u2318"};

// Length in bytes of the glyph at `i`, or 0 when none starts there. `i` must not exceed the text's
// size, since substr throws beyond it.
size_t glyph_at(std::string_view text, size_t i) {
  for (auto g : kGlyphs)
    if (text.substr(i, g.size()) == g) return g.size();
  return 0;
}

// The first widget from `focus` outward that claims the press, if any.
const QWidget* claiming_widget(const QWidget* focus, const QKeyEvent& key) {
  // The claim is asked for the ShortcutOverride and again for the KeyPress, so its answer should
  // depend on the event alone.
  for (const QWidget* w = focus; w; w = w->parentWidget())
    if (auto* h = handlers_of(w); h && h->claims && h->claims(key)) return w;
  return nullptr;
}

// Compares ranges by hand, so the bytes of a multi-byte UTF-8 character count as neither letter
// nor digit and end a key name.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

void set_key_context(QWidget* widget, std::string_view context) {
  widget->setProperty(kContextProperty,
                      context.empty() ? QVariant() : QVariant(QString::fromUtf8(context.data(), context.size())));
}

void add_action_handler(QWidget* widget, std::string_view action, std::function<void()> handler) {
  ActionHandlers* h = handlers_of(widget);
  // Handlers and claim share one object, made by whichever of the two functions is called first.
  if (!h) h = new ActionHandlers(widget);
  h->handlers[std::string(action)] = std::move(handler);
}

void set_key_claim(QWidget* widget, std::function<bool(const QKeyEvent&)> claims,
                   std::vector<std::string> kept_contexts) {
  ActionHandlers* h = handlers_of(widget);
  if (!h) h = new ActionHandlers(widget);
  h->claims = std::move(claims);
  h->kept_contexts = std::move(kept_contexts);
}

KeyDispatcher::KeyDispatcher(QObject* parent) : QObject(parent) {}

KeyDispatcher::~KeyDispatcher() {
  // qApp is null once the application object is gone, and then there is no filter left to remove.
  if (qApp) qApp->removeEventFilter(this);
}

void KeyDispatcher::install_on_application() { qApp->installEventFilter(this); }

void KeyDispatcher::bind(const KeyBinding& binding) {
  auto combo = key_combination(binding.keys);
  if (!combo.ok()) {
    // The line is "shortcut <id>: <keys>: <error>", without the program name.
    base::diag_as("shortcut " + binding.id, binding.keys + ": " + combo.error().full());
    return;
  }
  bindings_.push_back({*combo, binding.action, binding.context});
}

// Call this after the fixed bindings are bound and before the first install_bindings, which would
// otherwise drop them.
void KeyDispatcher::capture_base() { base_ = bindings_; }

void KeyDispatcher::install_bindings(const std::vector<KeyBinding>& rows) {
  bindings_ = base_;
  // The rows keep their order, and a later row wins over an earlier one with the same key and
  // context.
  for (const auto& row : rows) bind(row);
}

void KeyDispatcher::set_app_handler(Action action, std::function<void()> handler) {
  app_handlers_[std::string(action.name)] = std::move(handler);
}

void KeyDispatcher::remove_app_handler(Action action) {
  if (auto it = app_handlers_.find(action.name); it != app_handlers_.end()) app_handlers_.erase(it);
}

std::optional<std::string> KeyDispatcher::action_for(const QWidget* focus,
                                                     const std::vector<QKeyCombination>& combos,
                                                     const QWidget* claimed_by) const {
  auto last_match = [&](std::string_view context) -> const Bound* {
    // Searches from the back so that the binding added last wins; the order of `combos` has no
    // influence.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
      if (it->context == context && std::find(combos.begin(), combos.end(), it->combo) != combos.end())
        return &*it;
    return nullptr;
  };
  // Past a claiming widget only the contexts it keeps count, and the
  // bindings without a context never do.
  const ActionHandlers* claim = claimed_by ? handlers_of(claimed_by) : nullptr;
  // Example: a terminal claims Ctrl+T and keeps "TerminalWorkspace". Its own context is tried,
  // then the kept one around it, while "Workspace" is skipped, so a "ctrl-t" binding of the
  // workspace is not found.
  bool past_claim = false;
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    const std::string context = context_of(w);
    const bool counts = !past_claim || (claim && std::find(claim->kept_contexts.begin(),
                                                           claim->kept_contexts.end(),
                                                           context) != claim->kept_contexts.end());
    if (!context.empty() && counts)
      if (const Bound* b = last_match(context)) return b->action;
    // Set after the lookup, so the claiming widget's own context still counts. Without a claim
    // `claimed_by` is null and never equals `w`.
    if (w == claimed_by) past_claim = true;
  }
  if (past_claim) return std::nullopt;
  if (const Bound* b = last_match("")) return b->action;
  return std::nullopt;
}

// Follows the same lookup as dispatch without running anything, so that eventFilter can leave a
// press alone before it accepts it.
bool KeyDispatcher::answered(const QWidget* from, std::string_view action) const {
  return widget_handler(from, action) || app_handlers_.find(action) != app_handlers_.end();
}

bool KeyDispatcher::dispatch(QWidget* from, std::string_view action) const {
  // A copy: the handler may replace or remove itself.
  std::function<void()> handler;
  if (auto* h = widget_handler(from, action)) {
    handler = *h;
  } else if (auto it = app_handlers_.find(action); it != app_handlers_.end()) {
    handler = it->second;
  }
  if (!handler) return false;
  handler();
  return true;
}

QString KeyDispatcher::shortcut_text(std::string_view action) const {
  for (const auto& b : bindings_)
    if (b.action == action) return key_native_text(b.combo);
  return {};
}

std::string KeyDispatcher::key_hint(std::string_view text, std::string_view action) const {
  const std::string here = shortcut_text(action).toStdString();
  return here.empty() ? drop_key_hint(text) : replace_key_glyphs(text, here);
}

bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
  // An application filter also sees the events of objects that are not widgets, such as the native
  // window.
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  // Qt offers one press to the focused widget and then to its parents; it is
  // looked at once, where it starts.
  QWidget* focus = QApplication::focusWidget();
  if (focus ? widget != focus : !widget->isWindow()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  auto action = action_for(widget, key_press_combinations(key->key(), key->modifiers()), claiming_widget(widget, *key));
  // Returning false lets the event go on, so a press with a binding but no handler is still typed.
  if (!action || !answered(widget, *action)) return false;
  if (type == QEvent::ShortcutOverride) {
    // Claimed, so no shortcut of Qt's own takes it; the press follows.
    event->accept();
    return true;
  }
  // The widget is not touched after this call, as the handler may have deleted it.
  dispatch(widget, *action);
  return true;
}

namespace {

// Where the first key hint of `text` stands: [start, end); none without one.
std::optional<std::pair<size_t, size_t>> key_hint_span(std::string_view text) {
  // Positions are byte offsets. "Next ⌃Tab" gives [5, 11): three bytes for the glyph and three for
  // "Tab".
  size_t start = 0;
  while (start < text.size() && !glyph_at(text, start)) ++start;
  if (start == text.size()) return std::nullopt;
  size_t end = start;
  while (end < text.size()) {
    if (size_t g = glyph_at(text, end)) {
      // Takes a run of glyphs, with or without a plus between them, as in "⌘⇧T" or "⌘+⇧+T".
      end += g;
    } else if (text[end] == '+' && end + 1 < text.size() && glyph_at(text, end + 1)) {
      ++end;
    } else {
      break;
    }
  }
  // A plus left over here joins the last glyph to the key, as in "⌘+B".
  if (end < text.size() && text[end] == '+') ++end;
  // A key is a whole run of letters and digits ("Tab", "F5") or else one visible ASCII sign
  // ("⌘,"). A space or a non-ASCII character is not taken.
  if (end < text.size() && ascii_alnum(text[end])) {
    while (end < text.size() && ascii_alnum(text[end])) ++end;
  } else if (end < text.size() && text[end] > ' ' && text[end] < 0x7f) {
    ++end;
  }
  return std::make_pair(start, end);
}

}  // namespace

std::string replace_key_glyphs(std::string_view text, std::string_view here) {
  if (here.empty()) return std::string(text);
  auto span = key_hint_span(text);
  if (!span) return std::string(text);
  std::string out(text.substr(0, span->first));
  out += here;
  out += text.substr(span->second);
  return out;
}

std::string drop_key_hint(std::string_view text) {
  auto span = key_hint_span(text);
  if (!span) return std::string(text);
  auto [start, end] = *span;
  // Only a hint in brackets of its own goes, with the space before it.
  for (auto [open, close] : {std::pair<std::string_view, std::string_view>{"(", ")"},
                             std::pair<std::string_view, std::string_view>{"\uff08", "\uff09"}}) {
    // The length is compared first because the offsets are unsigned and the subtraction would wrap
    // around.
    if (start < open.size() || text.substr(start - open.size(), open.size()) != open) continue;
    if (text.substr(end, close.size()) != close) continue;
    // "Refresh (⌘R)" has its bracket at 8; stepping back over the space leaves 7, so "Refresh"
    // remains.
    size_t from = start - open.size();
    while (from > 0 && text[from - 1] == ' ') --from;
    return std::string(text.substr(0, from)) + std::string(text.substr(end + close.size()));
  }
  return std::string(text);
}

void bind_terminal_tab_keys(KeyDispatcher& dispatcher) {
  // Bind these before load_keymap, which takes the bindings present at that moment as the base.
  // Being limited to the Terminal context, they leave Tab alone in other widgets.
  dispatcher.bind({"terminal-send-tab", "tab", "terminal::SendTab", "Terminal"});
  dispatcher.bind({"terminal-send-shift-tab", "shift-tab", "terminal::SendShiftTab", "Terminal"});
}

}  // namespace mirvane::desktop

#include "key_dispatcher.moc"
