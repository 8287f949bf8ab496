// The desktop's one key dispatcher: an application event filter that turns
// key presses into actions. A widget declares the key context it opens
// ("Workspace", "TerminalWorkspace", "Terminal", "ModelPicker") and the
// actions it answers; a binding with a context works while the focus is
// inside a widget of that context. A press looks for a binding from the
// focused widget outward (a deeper context first, bindings without a context
// last; of two bindings at one level the later installed wins), then hands
// its action to the first widget from the focus outward that answers it,
// else to the application's handlers. A press whose action nobody answers
// goes on to the widget as an ordinary key.
//
// A widget may claim keys as its own (a terminal claims every key it turns
// into bytes): while the focus is inside it, a claimed key finds only the
// bindings of the contexts from the focus out to that widget and of the
// contexts around it that the claim keeps (a terminal keeps its terminal
// area's pane keys), never those of other contexts around it or those
// without a context.
//
// UI thread only. Widgets and their handlers may go away at any time: the
// handlers live with their widget.
#pragma once

#include "desktop/actions/app_actions.h"
#include "desktop/keymap/keymap.h"

#include <QKeyCombination>
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QWidget;

namespace mirvane::desktop {

// Declares the key context `widget` opens; empty removes it.
void set_key_context(QWidget* widget, std::string_view context);

// Makes `widget` answer `action` with `handler` (replacing an earlier one)
// for as long as the widget lives.
void add_action_handler(QWidget* widget, std::string_view action, std::function<void()> handler);

// Makes `widget` claim the presses `claims` answers true for (replacing an
// earlier claim) for as long as the widget lives; the bindings of
// `kept_contexts` around it still apply to those presses.
void set_key_claim(QWidget* widget, std::function<bool(const QKeyEvent&)> claims,
                   std::vector<std::string> kept_contexts = {});

class KeyDispatcher : public QObject {
  Q_OBJECT
 public:
  explicit KeyDispatcher(QObject* parent = nullptr);
  ~KeyDispatcher() override;

  // Filters the key presses of the whole application from now on.
  void install_on_application();

  // Adds one binding to those in force. A text Qt cannot express writes
  // "shortcut <id>: <keys>: <error>" to standard error and is left out.
  void bind(const KeyBinding& binding);

  // Keeps the bindings in force so far as the base that every later
  // `install_bindings` starts from.
  void capture_base();
  // Replaces the bindings in force by the base followed by `rows`, in order.
  void install_bindings(const std::vector<KeyBinding>& rows);

  // Answers `action` when no widget in the focus chain does.
  void set_app_handler(Action action, std::function<void()> handler);
  void remove_app_handler(Action action);

  // The action a press of `combo` gives with the focus in `focus` (or none).
  // With `claimed_by` (the focus or a widget around it), only the contexts
  // from the focus out to that widget count, and those its claim keeps.
  std::optional<std::string> action_for(const QWidget* focus, const std::vector<QKeyCombination>& combos,
                                        const QWidget* claimed_by = nullptr) const;
  // Hands `action` to the first handler from `from` outward, else to the
  // application's; false when none answers it.
  bool dispatch(QWidget* from, std::string_view action) const;
  bool answered(const QWidget* from, std::string_view action) const;

  // The first binding in force for `action`, in this platform's words
  // ("Ctrl+S"); empty when none.
  QString shortcut_text(std::string_view action) const;
  // `text` with its ⌃⌥⇧⌘ key hint written as the binding of `action` here;
  // without a binding, a hint in brackets goes.
  std::string key_hint(std::string_view text, std::string_view action) const;

  size_t binding_count() const { return bindings_.size(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Bound {
    QKeyCombination combo;
    std::string action;
    std::string context;
  };

  std::vector<Bound> bindings_;
  std::vector<Bound> base_;
  std::map<std::string, std::function<void()>, std::less<>> app_handlers_;
};

// `text` with its first key hint (⌃ ⌥ ⇧ ⌘ glyphs followed by a key, "⌘B",
// "⌃⇧Tab") replaced by `here`; unchanged when `here` is empty or the text
// has no hint.
std::string replace_key_glyphs(std::string_view text, std::string_view here);
// `text` without its key hint when that stands in brackets ("(⌘B)" or
// full-width), with the space before it.
std::string drop_key_hint(std::string_view text);

// The two Tab bindings of terminal views: "tab" sends terminal::SendTab,
// "shift-tab" terminal::SendShiftTab, in the context Terminal.
void bind_terminal_tab_keys(KeyDispatcher& dispatcher);

}  // namespace mirvane::desktop
